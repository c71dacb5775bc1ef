#pragma once
// What bytes mean as JSON, worked out apart from the store's form, for the fuzzers to hold the
// store to.

#include "tests/JsonCompare.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

#include <algorithm>

namespace JsonMeaning {

// Every character past ASCII as its \u escape, for bytes Qt's reader takes as they stand: their
// bytes past ASCII are then all in texts, and well-formed.
inline QByteArray withEscapesPastAscii(const QByteArray& bytes)
{
    QByteArray escaped;
    for (const QChar character : QString::fromUtf8(bytes)) {
        if (character.unicode() < 0x80)
            escaped += char(character.unicode());
        else
            escaped += "\\u" + QByteArray::number(character.unicode(), 16).rightJustified(4, '0');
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
