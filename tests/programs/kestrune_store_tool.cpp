// Drives the game's settings store from a process of its own, for the store's tests and the
// system tests: a read here comes from the file on disk, never from a test's memory.
//
//   kestrune_store_tool [--import-from OLD_DIR] COMMAND DIR APPLICATION ...
//
//   read   DIR APPLICATION SECTION KEY DEFAULT
//       prints the text read
//   write  DIR APPLICATION SECTION KEY TEXT
//       reads the entries first, as a game over does, then writes the entry in one change
//   write-when-signalled DIR APPLICATION SECTION KEY TEXT
//       the same, but prints "READY" after the read and makes the change only once SIGUSR1
//       comes, so that a tracer can be attached for exactly the change
//   hammer DIR APPLICATION FIRST_KEY KEY_COUNT ROUNDS TAG
//       waits for the file DIR/go, then writes every key from FIRST_KEY on, ROUNDS times
//       over, a score to "High Scores" and then "TAG-round" to "Best Players", each entry a
//       change of its own; each round ends with a new entry "TAGround" in section "Rounds"
//
// DIR is the store's directory, or "-" for the game's own places (from HOME and the XDG
// variables, with the old INI files' directory); --import-from names the directory of old INI
// files.
// Texts (DEFAULT, TEXT and what read prints) are coded as in store_tool_text.h.

#include "programs/store_tool_text.h"
#include "scores/JsonSettingsStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: kestrune_store_tool [--import-from OLD_DIR] read|write|write-when-signalled|hammer DIR "
               "APPLICATION ...\n",
               stderr);
    return 2;
}

void writeEntry(SettingsStore& store, const QString& application, const QString& section, const QString& key,
                const QString& text)
{
    store.change(application, [&](SettingsEntries& entries) { entries.write(section, key, text); });
}

int hammer(SettingsStore& store, const QString& directory, const QStringList& arguments)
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
            const QString number = QString::number(key);
            writeEntry(store, application, QStringLiteral("High Scores"), number, QString::number(1000 + round % 9000));
            writeEntry(store, application, QStringLiteral("Best Players"), number,
                       QStringLiteral("%1-%2").arg(tag).arg(round, 6, 10, QLatin1Char('0')));
        }
        writeEntry(store, application, QStringLiteral("Rounds"), tag + QString::number(round), QString::number(round));
    }
    return 0;
}

void waitForSignal()
{
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGUSR1);
    sigprocmask(SIG_BLOCK, &wanted, nullptr);
    std::printf("READY\n");
    std::fflush(stdout);
    int received = 0;
    sigwait(&wanted, &received);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    QString oldDirectory;
    if (arguments.size() > 1 && arguments.first() == u"--import-from") {
        arguments.removeFirst();
        oldDirectory = arguments.takeFirst();
    }
    if (arguments.size() < 3)
        return usage();
    const QString command = arguments.takeFirst();
    const QString directory = arguments.takeFirst();
    JsonSettingsStore store = directory == u"-" ? JsonSettingsStore() : JsonSettingsStore(directory, oldDirectory);

    if (command == u"read" && arguments.size() == 4) {
        const QString text = store.entries(arguments.at(0)).read(arguments.at(1), arguments.at(2),
                                                                 storeToolDecode(arguments.at(3)));
        std::printf("%s\n", qPrintable(storeToolEncode(text)));
        return 0;
    }
    if ((command == u"write" || command == u"write-when-signalled") && arguments.size() == 4) {
        store.entries(arguments.at(0));
        if (command == u"write-when-signalled")
            waitForSignal();
        writeEntry(store, arguments.at(0), arguments.at(1), arguments.at(2), storeToolDecode(arguments.at(3)));
        return 0;
    }
    if (command == u"hammer" && arguments.size() == 5)
        return hammer(store, directory, arguments);
    return usage();
}
