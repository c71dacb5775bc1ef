#include "scores/JsonForm.h"

#include "scores/StoreWords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <iterator>
#include <vector>

using namespace StoreWords;

namespace {

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

// Where an escape ends in the text given to Qt's reader, and how many bytes the escapes up to
// there have added: a parse error's offset is given back in the file's own bytes.
struct Growth
{
    qsizetype escapedEnd;
    qsizetype added;
};

// How many bytes the UTF-8 sequence that `lead` begins takes; 0 where it begins none.
qsizetype sequenceLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
}

// The character a well-formed sequence of two to four bytes holds.
char32_t decoded(QByteArrayView sequence)
{
    static constexpr unsigned char leadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t point = static_cast<unsigned char>(sequence[0]) & leadBits[sequence.size()];
    for (qsizetype at = 1; at < sequence.size(); ++at)
        point = (point << 6) | (static_cast<unsigned char>(sequence[at]) & 0x3F);
    return point;
}

void appendEscape(QByteArray& text, char16_t unit)
{
    static constexpr char hex[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', hex[unit >> 12], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15], hex[unit & 15]};
    text.append(escape, sizeof escape);
}

// Qt's JSON reader (6.4, 6.8 and 6.11) misreads some texts as a file holds them, raw in UTF-8:
// - it takes a U+FEFF that begins a string for a byte order mark and drops it, and a section's
//   name read so is one that no lookup finds: a save would then write a second section of the
//   same name beside it, and the next read keep only one of the two;
// - names beyond ASCII, some raw and some escaped, are ordered by two rules at once: a lookup
//   can miss a name the object holds, and a name the file gives twice can be kept twice, and
//   saved twice, where the reader otherwise keeps the last.
// Read from escapes alone, every text is what it says. So every well-formed character past
// ASCII inside a string is escaped before the file is parsed; a malformed byte is left as it
// is, for the reader to report, and outside strings the bytes stay as they are, so that what
// parses is unchanged. `growth` gets where each escape ends and what the escapes have added.
QByteArray escapeBeyondAsciiInStrings(const QByteArray& bytes, std::vector<Growth>& growth)
{
    QByteArray escaped;
    escaped.reserve(bytes.size() + bytes.size() / 2);
    bool inString = false;
    bool afterBackslash = false;
    qsizetype added = 0;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (inString && !afterBackslash && byte >= 0x80) {
            const qsizetype length = sequenceLength(byte);
            const QByteArrayView sequence = QByteArrayView(bytes).sliced(at, std::min(length, bytes.size() - at));
            if (length > 0 && sequence.size() == length && sequence.isValidUtf8()) {
                const char32_t point = decoded(sequence);
                if (point > 0xFFFF) {
                    appendEscape(escaped, QChar::highSurrogate(point));
                    appendEscape(escaped, QChar::lowSurrogate(point));
                    added += 12 - length;
                } else {
                    appendEscape(escaped, char16_t(point));
                    added += 6 - length;
                }
                growth.push_back({escaped.size(), added});
                at += length - 1;
                continue;
            }
        }
        escaped.append(char(byte));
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
// depth. Qt's reader 6.8 (not 6.4 or 6.11) keeps a name with an escaped NUL at its end in a
// form its lookups compare wrongly: a section "High Scores\u0000" is found by the name "High
// Scores", so the game would read another section's entries as its own and its save rename
// that section. Inserted, a name is held as the text it is.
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

} // namespace

namespace JsonForm {

Reading sectionsOf(QByteArray bytes)
{
    if (bytes.size() > MaximumFileSize)
        return {false, {}, overTheLimit(bytes.size())};
    // An empty file holds no entries, and nothing worth keeping aside.
    if (bytes.isEmpty())
        return {true, {}, {}};

    std::vector<Growth> growth;
    if (std::any_of(bytes.begin(), bytes.end(), [](char byte) { return byte & 0x80; }))
        bytes = escapeBeyondAsciiInStrings(bytes, growth);
    // Only a text with an escape can hold a name with a NUL. Escaping and building again take
    // up to five times the parse (40 ms for a file of 1 MiB whose every name has a letter past
    // ASCII), so a file that needs neither is kept as read.
    const bool rebuildNames = bytes.contains("\\u");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    bytes.clear(); // the file's bytes are not needed beside what they hold
    if (error.error != QJsonParseError::NoError) {
        const auto after = std::upper_bound(growth.begin(), growth.end(), error.offset,
                                            [](qsizetype offset, const Growth& escape) { return offset < escape.escapedEnd; });
        const qsizetype offset = error.offset - (after == growth.begin() ? 0 : std::prev(after)->added);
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
