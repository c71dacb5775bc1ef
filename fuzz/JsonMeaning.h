#pragma once
// What bytes mean as JSON, worked out apart from the store's form, for the fuzzers to hold the
// store to.

#include "tests/JsonCompare.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QStringDecoder>

#include <algorithm>

namespace JsonMeaning {

// Every character past ASCII as its \u escape, for bytes Qt's reader takes as they stand: a byte
// past ASCII then begins a well-formed character in a text, or follows a backslash, where the
// reader takes that one byte for the character it numbers (as it takes any byte it does not
// know as an escape for itself), and it is left so.
inline QByteArray withEscapesPastAscii(const QByteArray& bytes)
{
    QByteArray escaped;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == '\\' && at + 1 < bytes.size()) {
            escaped += bytes.sliced(at, 2);
            ++at;
        } else if (byte < 0x80) {
            escaped += char(byte);
        } else {
            const qsizetype length = std::min<qsizetype>(byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2, bytes.size() - at);
            // QString::fromUtf8() would drop a U+FEFF as a byte order mark.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
            const QString character = decoder(bytes.sliced(at, length));
            for (const QChar unit : character)
                escaped += "\\u" + QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
            at += length - 1;
        }
    }
    return escaped;
}

// What bytes mean as JSON. Whether they parse is Qt's reader's word on them as they stand. What
// they hold is its reading of them with every character past ASCII escaped: read raw, it drops
// a U+FEFF that begins a string, and orders names beyond ASCII, some raw and some escaped, two
// ways, keeping a name given twice twice; from escapes alone each text reads as what it says.
inline QJsonDocument meaningOf(QByteArray bytes, QJsonParseError* error)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    if (bytes.startsWith(mark))
        bytes.remove(0, mark.size());
    const QJsonDocument asTheyStand = QJsonDocument::fromJson(bytes, error);
    if (error->error != QJsonParseError::NoError)
        return asTheyStand;
    return QJsonDocument::fromJson(withEscapesPastAscii(bytes), error);
}

using JsonCompare::sameJson;

// Lookups by name are kept out of what the fuzzers expect: in an object Qt's reader made, they
// may find another name (6.8: "High Scores\u0000" for "High Scores"). Members are walked and
// their names compared as text.
inline QJsonValue memberOf(const QJsonObject& object, const QString& name)
{
    for (auto member = object.begin(); member != object.end(); ++member)
        if (member.key() == name)
            return member.value();
    return QJsonValue(QJsonValue::Undefined);
}

inline QJsonObject withMember(const QJsonObject& object, const QString& name, const QJsonValue& value)
{
    QJsonObject result;
    for (auto member = object.begin(); member != object.end(); ++member)
        if (member.key() != name)
            result.insert(member.key(), member.value());
    result.insert(name, value);
    return result;
}

// The sections with one entry written as the game writes it: the entry created or replaced,
// in its section, which is created, or replaced where it is not an object.
inline QJsonObject withEntry(const QJsonObject& sections, const QString& section, const QString& key, const QString& text)
{
    return withMember(sections, section, withMember(memberOf(sections, section).toObject(), key, text));
}

// What an input means to the store, worked out apart from it: its JSON, and whether it is an
// intact table (nothing, or an object within the store's limit; beyond it a file is set aside
// unread). The name the player types comes from the same bytes: its first ones as UTF-16, NUL,
// lone surrogates and all.
struct InputMeaning
{
    QJsonDocument document;
    bool intact = false;
    QString name;
};

inline InputMeaning meaningOfInput(const QByteArray& bytes, qsizetype limit)
{
    InputMeaning meaning;
    QJsonParseError error {};
    meaning.document = meaningOf(bytes, &error);
    meaning.intact = bytes.isEmpty()
        || (error.error == QJsonParseError::NoError && meaning.document.isObject() && bytes.size() <= limit);
    meaning.name = QString(reinterpret_cast<const QChar*>(bytes.constData()), std::min<qsizetype>(bytes.size(), 80) / 2);
    return meaning;
}

} // namespace JsonMeaning
