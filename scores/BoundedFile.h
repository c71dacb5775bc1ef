#pragma once
// Reading a regular file whole, within the store's limit, so that nothing that stands at the
// path (a FIFO, a device, a file that grows while it is read) can make the game wait or fill
// its memory.

#include <QByteArray>
#include <QString>

// What a look at a file found.
struct BoundedReading
{
    enum Outcome { Bytes, Absent, NotAFile, TooLarge, Unreadable };
    Outcome outcome = Absent;
    QByteArray bytes;
    QString problem; // why it was not read, in words for a line
};

// What stands there is looked at before it is opened, opened so that it cannot block, and read
// to one byte past StoreWords::MaximumFileSize at most, whatever size the file system gives.
BoundedReading readBoundedFile(const QString& path);
