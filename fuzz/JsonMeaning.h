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
#include <utility>
#include <vector>

namespace JsonMeaning {

inline QJsonValue withMarksRestored(const QJsonValue& value, QChar standIn)
{
    constexpr QChar mark(0xFEFF);
    if (value.isString())
        return value.toString().replace(standIn, mark);
    if (value.isArray()) {
        QJsonArray restored;
        for (const QJsonValue& element : value.toArray())
            restored.append(withMarksRestored(element, standIn));
        return restored;
    }
    if (value.isObject()) {
        QJsonObject restored;
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member)
            restored.insert(member.key().replace(standIn, mark), withMarksRestored(member.value(), standIn));
        return restored;
    }
    return value;
}

// Qt's reader drops a U+FEFF that begins a string (the store works around it), so here every
// mark but one that begins the bytes is first swapped for a private-use character that the
// input holds neither raw nor escaped: as long in UTF-8 and the same to the grammar wherever it
// stands. It is swapped back in every name and text read.
inline QJsonDocument meaningOf(QByteArray bytes, QJsonParseError* error)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    if (bytes.startsWith(mark))
        bytes.remove(0, mark.size());
    if (!bytes.contains(mark))
        return QJsonDocument::fromJson(bytes, error);
    const QByteArray lowered = bytes.toLower();
    char16_t standIn = 0xE000;
    while (bytes.contains(QString(QChar(standIn)).toUtf8())
           || lowered.contains("\\u" + QByteArray::number(standIn, 16)))
        ++standIn;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.replace(mark, QString(QChar(standIn)).toUtf8()), error);
    if (!document.isObject())
        return document;
    return QJsonDocument(withMarksRestored(document.object(), QChar(standIn)).toObject());
}

using JsonCompare::sameJson;

// Whether the store's reading holds what Qt's reading of the same bytes means: the same names
// holding the same values, at every depth. Where Qt's reader kept a name twice in one object
// (it may, for names beyond ASCII some raw and some escaped), the reading holds it once, with
// one of its values: which one a file with a name given twice means is not settled.
inline bool readsAs(const QJsonValue& reading, const QJsonValue& meaning)
{
    if (reading.isObject() && meaning.isObject()) {
        const QJsonObject read = reading.toObject();
        const QJsonObject meant = meaning.toObject();
        std::vector<std::pair<QString, QJsonValue>> readMembers;
        for (auto member = read.begin(); member != read.end(); ++member)
            readMembers.emplace_back(member.key(), member.value());
        std::vector<std::pair<QString, std::vector<QJsonValue>>> meantMembers;
        for (auto member = meant.begin(); member != meant.end(); ++member) {
            const auto named = std::find_if(meantMembers.begin(), meantMembers.end(),
                                            [&](const auto& other) { return other.first == member.key(); });
            if (named == meantMembers.end())
                meantMembers.push_back({member.key(), {member.value()}});
            else
                named->second.push_back(member.value());
        }
        if (readMembers.size() != meantMembers.size())
            return false;
        return std::all_of(meantMembers.begin(), meantMembers.end(), [&](const auto& meantMember) {
            const auto named = std::find_if(readMembers.begin(), readMembers.end(),
                                            [&](const auto& other) { return other.first == meantMember.first; });
            return named != readMembers.end()
                && std::any_of(meantMember.second.begin(), meantMember.second.end(),
                               [&](const QJsonValue& value) { return readsAs(named->second, value); });
        });
    }
    if (reading.isArray() && meaning.isArray()) {
        const QJsonArray read = reading.toArray();
        const QJsonArray meant = meaning.toArray();
        if (read.size() != meant.size())
            return false;
        for (qsizetype at = 0; at < read.size(); ++at)
            if (!readsAs(read.at(at), meant.at(at)))
                return false;
        return true;
    }
    return JsonCompare::orderedJson(reading) == JsonCompare::orderedJson(meaning);
}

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
