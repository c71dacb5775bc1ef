// Any bytes as the store's form, in memory: reading never fails; the bytes are intact exactly
// when they are empty or a JSON object within the limit, and then read as they stand; a damage's
// offset is in the bytes as given; and the sections with the game's next entry, whatever the
// name, are written as bytes that read back exactly, by the store and by JSON's own meaning.

#include "JsonMeaning.h"

#include "scores/HighScoreTable.h"
#include "scores/JsonForm.h"
#include "scores/JsonSettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace HighScoreTable;
using JsonMeaning::meaningOf;
using JsonMeaning::meaningOfInput;
using JsonMeaning::sameJson;
using JsonMeaning::withEntry;
const QString NewSlot = QStringLiteral("4");

[[noreturn]] void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const JsonMeaning::InputMeaning meaning = meaningOfInput(bytes, JsonSettingsStore::MaximumFileSize);
    const QJsonDocument& document = meaning.document;
    const bool intact = meaning.intact;
    const QString& name = meaning.name;

    const JsonForm::Reading reading = JsonForm::sectionsOf(bytes);
    if (reading.intact != intact)
        fail(intact ? "intact bytes read as damaged:" : "damaged bytes read as intact", reading.problem);
    if (!intact) {
        if (reading.problem.isEmpty() || !reading.sections.isEmpty())
            fail("damaged bytes said nothing, or gave sections");
        static const QRegularExpression offset(QStringLiteral(" at byte (\\d+)$"));
        const QRegularExpressionMatch at = offset.match(reading.problem);
        // Qt's reader (6.4) gives some errors one byte past the byte at fault: an unterminated
        // string at the end, one past the end.
        if (at.hasMatch() && at.captured(1).toLongLong() > bytes.size() + 1)
            fail("the damage's offset is past the bytes:", reading.problem);
        return 0;
    }
    if (!sameJson(reading.sections, document.object()))
        fail("intact bytes were not read as they stand");

    const QJsonObject expected = withEntry(withEntry(reading.sections, ScoresSection, NewSlot, QStringLiteral("123")),
                                           NamesSection, NewSlot, name);
    QString problem;
    const QByteArray written = JsonForm::bytesOf(expected, &problem);
    if (written.isEmpty()) {
        if (!problem.contains(QStringLiteral("over a score table's limit")))
            fail("no bytes, and no limit said:", problem);
        return 0;
    }
    if (written.size() > JsonSettingsStore::MaximumFileSize)
        fail("the bytes written pass the limit");
    const JsonForm::Reading back = JsonForm::sectionsOf(written);
    if (!back.intact || !sameJson(back.sections, expected))
        fail("the written bytes did not read back:", back.problem);
    QJsonParseError error {};
    const QJsonDocument meant = meaningOf(written, &error);
    if (error.error != QJsonParseError::NoError || !sameJson(meant.object(), expected))
        fail("the written bytes mean something else as JSON");
    return 0;
}
