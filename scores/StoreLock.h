#pragma once
// The lock beside the store's file, taken with flock(): the kernel lets it go when its holder
// ends in any way, so a copy of the game that dies never leaves a lock that stops the others,
// and no lock file is taken over by name, by its age or by what it holds. The file is there
// only while a copy holds it: its holder removes it before it lets go, and a copy that locked a
// file removed meanwhile tries again on the new one.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <memory>

class StoreLock
{
public:
    // Makes the file's directory and takes the lock beside the file ("<file>.lock"), waiting a
    // few seconds for another holder to let it go. Empty, and the reason set, where it cannot.
    static std::unique_ptr<StoreLock> takeBeside(const QString& path, QString* reason);

    StoreLock(QByteArray name, int descriptor);
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    // Removes the lock file, then lets the lock go.
    ~StoreLock();

private:
    QByteArray m_name;
    int m_descriptor;
};

// Whoever tries first takes the lock, and a copy that changed the file a moment ago would
// always be first: it waits a moment before its next change, so that the others that wait
// have their turn.
class LockTurns
{
public:
    // Waits where this copy's last change ended a moment ago.
    void waitForTurn() const;
    // How long to wait, in milliseconds, that long after the last change: never below zero.
    static qint64 waitAfter(qint64 sinceLastChange);
    // The change ended, with the lock let go or never taken.
    void changeEnded();

private:
    QElapsedTimer m_lastChange;
};
