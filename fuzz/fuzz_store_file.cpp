// Any bytes as the store's file, as a copy of the game finds it at a game over: reading the
// whole table never fails; a file that is set aside is kept byte for byte; and the game's next
// entry reads back exactly from a file that is sound again, leaving every other entry as it
// read before.

#include "scores/HighScoreTable.h"
#include "scores/IniSettingsStore.h"
#include "scores/StoredScore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace HighScoreTable;
const QString FileName = QStringLiteral("Dovra - Kestrune.ini");
constexpr int NewSlot = 4;

QString scratch;
long inputs = 0;

struct Table
{
    std::array<QString, SlotCount> scores;
    std::array<QString, SlotCount> names;
};

// As the game reads it at a game over.
Table readTable(IniSettingsStore& store)
{
    Table table;
    for (int slot = 0; slot < SlotCount; ++slot) {
        const QString key = QString::number(slot);
        table.scores[slot] = store.read(Application, ScoresSection, key, QStringLiteral("0"));
        storedScoreValue(table.scores[slot]);
        table.names[slot] = store.read(Application, NamesSection, key, QStringLiteral("None"));
    }
    return table;
}

QStringList setAside(const QString& directory)
{
    return QDir(directory).entryList({FileName + QStringLiteral(".damaged-*")}, QDir::Files | QDir::Hidden);
}

QByteArray readRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Known and left alone for now: QSettings (Qt 6.4) reads a U+FEFF that follows an escape in
// a value as a byte order mark and drops it, and the store leaves out the marks that begin a
// name, which Qt would drop the same way. Every other character of a name must come back.
QString withoutByteOrderMarks(QString text)
{
    return text.remove(QChar(0xFEFF));
}

[[noreturn]] void fail(const char* what, int slot = -1)
{
    std::fprintf(stderr, "%s%s\n", what, slot < 0 ? "" : qPrintable(QStringLiteral(" (slot %1)").arg(slot)));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static int applicationArgc = 1;
    static char* applicationArgv[] = {(*argv)[0], nullptr};
    static QCoreApplication application(applicationArgc, applicationArgv);
    Q_UNUSED(argc);
    // In memory where the machine has it: the store writes a file or two for every input.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir directory(base + QStringLiteral("/kestrune-fuzz-XXXXXX"));
    if (!directory.isValid())
        fail("no scratch directory");
    scratch = directory.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A directory of its own for every input: QSettings keeps what it read of a file by the
    // file's name, size and time, and two inputs may agree in all three.
    const QString directory = scratch + u'/' + QString::number(++inputs);
    const QString cold = directory + QStringLiteral("/cold");
    if (!QDir().mkpath(cold))
        fail("no directory for the input");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!writeRaw(directory + u'/' + FileName, bytes))
        fail("could not write the input");
    // The name the player types: the input's first bytes.
    const QString name = QString::fromUtf8(bytes.left(40));

    Table before;
    {
        IniSettingsStore store(directory);
        before = readTable(store);
        const QStringList aside = setAside(directory);
        if (aside.size() > 1)
            fail("the file was set aside twice");
        if (aside.size() == 1 && readRaw(directory + u'/' + aside.first()) != bytes)
            fail("the file set aside is not the file that was found");
        store.write(Application, ScoresSection, QString::number(NewSlot), QStringLiteral("123"));
        store.write(Application, NamesSection, QString::number(NewSlot), name);
    }

    // The next run of the game, on a copy of the file that no store has seen yet.
    if (!writeRaw(cold + u'/' + FileName, readRaw(directory + u'/' + FileName)))
        fail("could not copy the written file");
    IniSettingsStore next(cold);
    const Table after = readTable(next);
    if (!setAside(cold).isEmpty())
        fail("the file the game wrote is damaged");
    if (after.scores[NewSlot] != u"123" || withoutByteOrderMarks(after.names[NewSlot]) != withoutByteOrderMarks(name))
        fail("the new entry did not read back");
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (slot != NewSlot && (after.scores[slot] != before.scores[slot] || after.names[slot] != before.names[slot]))
            fail("writing one entry changed another", slot);
    }

    QDir(directory).removeRecursively();
    return 0;
}
