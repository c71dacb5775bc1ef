// Any bytes as the store's file, as a copy of the game finds it at a game over: reading the
// table never fails; a file that does not parse is set aside byte for byte and the store starts
// empty, while one that parses is read as it stands; and the game's next entry, whatever the
// name, reads back exactly from the saved file, which holds everything else as before.

#include "JsonMeaning.h"

#include "scores/HighScoreTable.h"
#include "scores/JsonSettingsStore.h"
#include "scores/StoredScore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace HighScoreTable;
using JsonMeaning::meaningOf;
using JsonMeaning::meaningOfInput;
using JsonMeaning::sameJson;
using JsonMeaning::withEntry;
const QString FileName = QStringLiteral("Dovra - Kestrune.json");
const QString NewSlot = QStringLiteral("4");

QString scratch;
long inputs = 0;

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

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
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
    const QString directory = scratch + u'/' + QString::number(++inputs);
    if (!QDir().mkpath(directory))
        fail("no directory for the input");
    const QString path = directory + u'/' + FileName;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!writeRaw(path, bytes))
        fail("could not write the input");
    const JsonMeaning::InputMeaning meaning = meaningOfInput(bytes, JsonSettingsStore::MaximumFileSize);
    const QJsonDocument& document = meaning.document;
    const bool intact = meaning.intact;
    const QString& name = meaning.name;

    JsonSettingsStore store(directory);
    const SettingsEntries entries = store.entries(Application);
    for (int slot = 0; slot < SlotCount; ++slot) {
        storedScoreValue(entries.read(ScoresSection, QString::number(slot), QStringLiteral("0")));
        entries.read(NamesSection, QString::number(slot), QStringLiteral("None"));
    }
    const QStringList aside = setAside(directory);
    if (intact && (!aside.isEmpty() || !sameJson(entries.sections(), document.object())))
        fail("a file that parses was not read as it stands");
    if (!intact && (aside.size() != 1 || readRaw(directory + u'/' + aside.first()) != bytes))
        fail("a damaged file was not set aside byte for byte");
    if (!intact && (!entries.sections().isEmpty() || readRaw(path) != "{\n}\n"))
        fail("the store did not start empty after setting a damaged file aside");

    store.change(Application, [&](SettingsEntries& table) {
        table.write(ScoresSection, NewSlot, QStringLiteral("123"));
        table.write(NamesSection, NewSlot, name);
    });

    // The file as the next run of the game reads it.
    QJsonParseError error {};
    const QJsonDocument saved = meaningOf(readRaw(path), &error);
    if (error.error != QJsonParseError::NoError || !saved.isObject())
        fail("the saved file does not parse");
    const SettingsEntries next = JsonSettingsStore(directory).entries(Application);
    if (next.read(ScoresSection, NewSlot, {}) != u"123" || next.read(NamesSection, NewSlot, {}) != name)
        fail("the new entry did not read back");
    const QJsonObject expected = withEntry(withEntry(intact ? document.object() : QJsonObject(), ScoresSection, NewSlot,
                                                     QStringLiteral("123")),
                                           NamesSection, NewSlot, name);
    if (!sameJson(saved.object(), expected))
        fail("the save changed what it did not write");
    if (QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() != 1 + aside.size())
        fail("the save left a file behind");

    QDir(directory).removeRecursively();
    return 0;
}
