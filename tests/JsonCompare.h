#pragma once
// JSON compared by what it says, for the tests and the fuzzers: the same members holding the
// same values, whatever order an object keeps them in and however its texts are encoded.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace JsonCompare {

// A value as compact JSON text with every object's members in one order, whatever order the
// object keeps them in. Qt's reader (6.4, 6.8, 6.11) orders a file's names by two rules at once when
// some are written raw in UTF-8 and others as \u escapes: {"\ufeff":1,"😀":2} reads with the
// two the other way round from the same names read from escapes alone (and value("😀") misses
// the name it holds). The members are walked, never looked up, and put in QString's order.
inline QByteArray orderedJson(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        std::vector<std::pair<QString, QJsonValue>> members;
        for (auto member = object.begin(); member != object.end(); ++member)
            members.emplace_back(member.key(), member.value());
        std::sort(members.begin(), members.end(),
                  [](const auto& left, const auto& right) { return left.first < right.first; });
        QByteArray text = "{";
        for (const auto& [name, member] : members) {
            if (text.size() > 1)
                text += ',';
            text += orderedJson(name) + ':' + orderedJson(member);
        }
        return text + '}';
    }
    if (value.isArray()) {
        QByteArray text = "[";
        for (const QJsonValue& element : value.toArray()) {
            if (text.size() > 1)
                text += ',';
            text += orderedJson(element);
        }
        return text + ']';
    }
    // A text or number as Qt writes it, out of the array it must be written in.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).sliced(1);
}

// Equal as JSON: the same members holding the same values. Compared as text, since
// QJsonObject's == (Qt 6.4) tells apart equal texts that the parser and insert() keep in
// different encodings, and in one order, since the reader's order depends on how names are written.
inline bool sameJson(const QJsonObject& left, const QJsonObject& right)
{
    return orderedJson(left) == orderedJson(right);
}

} // namespace JsonCompare
