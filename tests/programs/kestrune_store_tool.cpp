// Drives the game's settings store from a process of its own, for tst_settingsstore: a read
// here comes from the file on disk, never from the test's memory.
//
//   kestrune_store_tool read   DIR APPLICATION SECTION KEY DEFAULT
//       prints the text read
//   kestrune_store_tool write  DIR APPLICATION SECTION KEY TEXT
//       reads the entry first, as the game does, then writes it
//   kestrune_store_tool hammer DIR APPLICATION FIRST_KEY KEY_COUNT ROUNDS TAG
//       waits for the file DIR/go, then writes every key from FIRST_KEY on, ROUNDS times
//       over, a score to "High Scores" and then "TAG-round" to "Best Players", as a game over
//       does; each round ends with a new entry "TAGround" in section "Rounds"
//
// Texts (DEFAULT, TEXT and what read prints) are coded as in store_tool_text.h.

#include "programs/store_tool_text.h"
#include "scores/IniSettingsStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: kestrune_store_tool read|write|hammer DIR APPLICATION ...\n", stderr);
    return 2;
}

int hammer(IniSettingsStore& store, const QString& directory, const QStringList& arguments)
{
    const QString& application = arguments.at(0);
    const int firstKey = arguments.at(1).toInt();
    const int keyCount = arguments.at(2).toInt();
    const int rounds = arguments.at(3).toInt();
    const QString& tag = arguments.at(4);

    // Both copies start together, so their writes overlap.
    while (!QFileInfo::exists(directory + QStringLiteral("/go")))
        QThread::usleep(200);

    for (int round = 0; round < rounds; ++round) {
        for (int key = firstKey; key < firstKey + keyCount; ++key) {
            // Values of one length throughout: the file's size then tells nothing.
            const QString number = QString::number(key);
            store.write(application, QStringLiteral("High Scores"), number,
                        QString::number(1000 + round % 9000));
            store.write(application, QStringLiteral("Best Players"), number,
                        QStringLiteral("%1-%2").arg(tag).arg(round, 6, 10, QLatin1Char('0')));
        }
        store.write(application, QStringLiteral("Rounds"), tag + QString::number(round), QString::number(round));
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    if (arguments.size() < 3)
        return usage();
    const QString command = arguments.takeFirst();
    const QString directory = arguments.takeFirst();
    IniSettingsStore store(directory);

    if (command == u"read" && arguments.size() == 4) {
        const QString text = store.read(arguments.at(0), arguments.at(1), arguments.at(2),
                                        storeToolDecode(arguments.at(3)));
        std::printf("%s\n", qPrintable(storeToolEncode(text)));
        return 0;
    }
    if (command == u"write" && arguments.size() == 4) {
        store.read(arguments.at(0), arguments.at(1), arguments.at(2), QString());
        store.write(arguments.at(0), arguments.at(1), arguments.at(2), storeToolDecode(arguments.at(3)));
        return 0;
    }
    if (command == u"hammer" && arguments.size() == 5)
        return hammer(store, directory, arguments);
    return usage();
}
