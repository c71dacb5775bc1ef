#pragma once
// The store's file as the store tests handle it: its name, its bytes, the copies set aside
// beside it, the store's lines on standard error, and a program run as another user.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

namespace StoreFiles {

inline const QString FileName = QStringLiteral("Dovra - Kestrune.json");

inline void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The damaged files set aside in the directory.
inline QStringList setAside(const QString& directory)
{
    return QDir(directory).entryList({FileName + QStringLiteral(".damaged-*")}, QDir::Files | QDir::Hidden);
}

// The store's own lines on standard error; Qt and the font machinery may add their own.
inline QStringList complaints(const QByteArray& errors)
{
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(errors).split(u'\n'))
        if (line.startsWith(u"Kestrune:"))
            lines << line;
    return lines;
}

// The words that run a program as the user nobody: root reads and writes where permissions
// say no, so a test of them as root runs the game as nobody.
inline QStringList asNobody()
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

} // namespace StoreFiles
