#pragma once
// How tst_settingsstore and kestrune_store_tool pass texts on a command line and back:
// the UTF-16 code units in hexadecimal, so every text, NUL and lone surrogates included,
// arrives exactly.

#include <QByteArray>
#include <QString>

inline QString storeToolEncode(const QString& text)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex());
}

inline QString storeToolDecode(const QString& hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}
