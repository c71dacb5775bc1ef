#pragma once
// How tst_settingsstore, the system tests and kestrune_store_tool pass texts on a command
// line and back: the UTF-16LE code units in hexadecimal, so every text, NUL and lone
// surrogates included, arrives exactly.

#include <QByteArray>
#include <QString>
#include <QtEndian>

inline QString storeToolEncode(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar unit : text) {
        const quint16 little = qToLittleEndian(unit.unicode());
        bytes.append(reinterpret_cast<const char*>(&little), 2);
    }
    return QString::fromLatin1(bytes.toHex());
}

inline QString storeToolDecode(const QString& hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(qFromLittleEndian<quint16>(bytes.constData() + i)));
    return text;
}
