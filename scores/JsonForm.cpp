#include "scores/JsonForm.h"

#include "scores/StoreWords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <vector>

using namespace StoreWords;

namespace {

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype MarkEscapeGrowth = 3; // "\\ufeff" in place of three bytes

// Qt's JSON reader (6.4, 6.8 and 6.11) takes a U+FEFF that begins a string for a byte order
// mark and drops it, and a section's name read so is one that no lookup finds: a save would
// then write a second section of the same name beside it, and the next read keep only one of
// the two. Every U+FEFF inside a string is therefore escaped before the file is parsed, which reads as the
// character itself; outside strings the bytes stay as they are, so that what parses is
// unchanged. `escapes` gets where each escape begins, to give a parse error's offset in the
// file's own bytes.
QByteArray escapeMarksInStrings(const QByteArray& bytes, std::vector<qsizetype>& escapes)
{
    QByteArray escaped;
    escaped.reserve(bytes.size() + 64);
    bool inString = false;
    bool afterBackslash = false;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char byte = bytes[at];
        if (inString && !afterBackslash && QByteArrayView(bytes).sliced(at).startsWith(ByteOrderMark)) {
            escapes.push_back(escaped.size());
            escaped.append("\\ufeff");
            at += 2;
            continue;
        }
        escaped.append(byte);
        if (!inString)
            inString = byte == '"';
        else if (afterBackslash)
            afterBackslash = false;
        else if (byte == '\\')
            afterBackslash = true;
        else if (byte == '"')
            inString = false;
    }
    return escaped;
}

// The value built again from its members, walked in order and inserted by name, at every
// depth. Qt's reader keeps names read from a file in forms that its lookups compare wrongly. On
// 6.8 (not 6.4 or 6.11) a section "High Scores\u0000" is found by the name "High Scores", so
// the game would read another section's entries as its own and its save rename that section.
// On 6.4, 6.8 and 6.11 names beyond ASCII, some raw and some escaped, are ordered by two rules
// at once: a lookup can miss a name the object holds, and a name the file gives twice can be
// kept twice and saved twice. Inserted, a name is held as the text it is, and once.
QJsonValue withNamesAsText(const QJsonValue& read)
{
    if (read.isObject()) {
        const QJsonObject object = read.toObject();
        QJsonObject rebuilt;
        for (auto member = object.begin(); member != object.end(); ++member)
            rebuilt.insert(member.key(), withNamesAsText(member.value()));
        return rebuilt;
    }
    if (read.isArray()) {
        QJsonArray rebuilt;
        for (const QJsonValue& element : read.toArray())
            rebuilt.append(withNamesAsText(element));
        return rebuilt;
    }
    return read;
}

// These faults need a name with an escape or a byte past ASCII: the rest are read as Qt's
// reader gives them, since building again takes four times the parse (40 ms for a file at the
// limit).
bool mayHoldMisreadNames(const QByteArray& bytes)
{
    return bytes.contains("\\u") || std::any_of(bytes.begin(), bytes.end(), [](char byte) { return byte & 0x80; });
}

} // namespace

namespace JsonForm {

Reading sectionsOf(QByteArray bytes)
{
    if (bytes.size() > MaximumFileSize)
        return {false, {}, overTheLimit(bytes.size())};
    // An empty file holds no entries, and nothing worth keeping aside.
    if (bytes.isEmpty())
        return {true, {}, {}};

    const bool rebuildNames = mayHoldMisreadNames(bytes);
    std::vector<qsizetype> escapes;
    if (bytes.contains(ByteOrderMark))
        bytes = escapeMarksInStrings(bytes, escapes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    bytes.clear(); // the file's bytes are not needed beside what they hold
    if (error.error != QJsonParseError::NoError) {
        const auto escapesBefore = std::lower_bound(escapes.begin(), escapes.end(), error.offset) - escapes.begin();
        const qsizetype offset = error.offset - MarkEscapeGrowth * escapesBefore;
        return {false, {}, QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(offset)};
    }
    if (!document.isObject())
        return {false, {}, QStringLiteral("no object of sections")};
    return {true, rebuildNames ? withNamesAsText(document.object()).toObject() : document.object(), {}};
}

QByteArray bytesOf(const QJsonObject& sections, QString* problem)
{
    QByteArray bytes = QJsonDocument(sections).toJson(QJsonDocument::Indented);
    // Indented, a file of many small values the player put in takes several times its size.
    if (bytes.size() > MaximumFileSize)
        bytes = QJsonDocument(sections).toJson(QJsonDocument::Compact);
    // Qt's JSON reader takes a U+FEFF that begins a text for a byte order mark and drops it;
    // written as an escape, it reads back.
    bytes.replace(ByteOrderMark, "\\ufeff");
    // Saved, it would be set aside as damaged at the next read, and the whole table with it.
    if (bytes.size() > MaximumFileSize) {
        *problem = QStringLiteral("the entries would take ") + overTheLimit(bytes.size());
        return {};
    }
    return bytes;
}

} // namespace JsonForm
