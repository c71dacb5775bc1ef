#include "scores/OldIniImport.h"

#include "scores/BoundedFile.h"
#include "scores/HighScoreTable.h"
#include "scores/StoreWords.h"

#include <QSettings>
#include <QVariant>

#include <cerrno>
#include <optional>

namespace {

// QSettings reads an entry "@Variant(...)" through QDataStream, and for a type this program
// does not know Qt prints its own "QVariant::load: unknown user type" (seen on Qt 6.4). While
// the old file's entries are read, this thread's messages are held back, and the game says in
// its own line which entries it left out; other threads' messages pass as before.
class QtMessagesHeld
{
public:
    QtMessagesHeld() { s_previous = qInstallMessageHandler(&QtMessagesHeld::handle); }
    ~QtMessagesHeld() { qInstallMessageHandler(s_previous); }
    QtMessagesHeld(const QtMessagesHeld&) = delete;
    QtMessagesHeld& operator=(const QtMessagesHeld&) = delete;

    // Whether Qt said anything on this thread since the last call.
    static bool takeHeld() { return std::exchange(t_held, false); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (t_holding) {
            t_held = true;
            return;
        }
        s_previous(type, context, message);
    }

    struct Holding
    {
        Holding() { t_holding = true; }
        ~Holding() { t_holding = false; }
    } m_holding;
    static inline QtMessageHandler s_previous = nullptr;
    static inline thread_local bool t_holding = false;
    static inline thread_local bool t_held = false;
};

// An entry of an old INI file as text, or nothing when it holds none. The game only ever
// stored text; lists and byte arrays turn up in files edited by hand.
std::optional<QString> textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

} // namespace

OldTable readOldFile(const QString& oldPath)
{
    // Looked at, and read once without blocking, before QSettings reads it.
    const BoundedReading file = readBoundedFile(oldPath);
    switch (file.outcome) {
    case BoundedReading::Bytes:
        break;
    case BoundedReading::Absent:
    case BoundedReading::Unreadable:
        return {OldTable::Unreadable, {}, file.problem.isEmpty() ? StoreWords::systemError(ENOENT) : file.problem, {}};
    case BoundedReading::NotAFile:
    case BoundedReading::TooLarge:
        return {OldTable::NotTheGames, {}, file.problem, {}};
    }
    QSettings old(oldPath, QSettings::IniFormat);
    if (old.status() == QSettings::AccessError)
        return {OldTable::Unreadable, {}, QStringLiteral("QSettings could not read it"), {}};
    OldTable table{OldTable::NotTheGames, {}, QStringLiteral("it holds no high-score table"), {}};
    const QtMessagesHeld held;
    for (const QString& section : {HighScoreTable::ScoresSection, HighScoreTable::NamesSection}) {
        for (int slot = 0; slot < HighScoreTable::SlotCount; ++slot) {
            // QSettings names an entry "section/key".
            const QString name = section + u'/' + QString::number(slot);
            if (!old.contains(name))
                continue;
            table.outcome = OldTable::Imported;
            const QVariant value = old.value(name);
            const std::optional<QString> text = QtMessagesHeld::takeHeld() ? std::nullopt : textOf(value);
            if (text)
                table.entries.write(section, QString::number(slot), *text);
            else
                table.leftOut << name;
        }
    }
    return table;
}
