// The store's JSON form on bytes in memory, no disk: what is intact and what is damaged, a
// damage placed in the file's own bytes, and sections written so that they read back as they
// were, within the store's limit.

#include "scores/JsonForm.h"
#include "scores/JsonSettingsStore.h"

#include "JsonCompare.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

constexpr qint64 Limit = JsonSettingsStore::MaximumFileSize;
const QByteArray Mark = "\xEF\xBB\xBF";
const QString MarkText = QString(QChar(0xFEFF));

QJsonObject table(const QString& section, const QString& key, const QString& text)
{
    return QJsonObject{{section, QJsonObject{{key, text}}}};
}

// As JSON text in one order: what the sections say, compared and shown on a failure.
QByteArray compact(const QJsonObject& sections)
{
    return JsonCompare::orderedJson(sections);
}

// The game's section beside sections named by a character past U+FFFF and by U+FEFF, which
// are written raw and escaped.
QJsonObject beyondAscii()
{
    QJsonObject sections = table(QStringLiteral("Best Players"), QStringLiteral("0"), QStringLiteral("Ann"));
    sections.insert(MarkText, QJsonObject{{QStringLiteral("0"), QStringLiteral("a")}});
    sections.insert(QStringLiteral("\U0001F600"), QJsonObject{{QStringLiteral("0"), QStringLiteral("b")}});
    return sections;
}

// The text of entry "0" in section "Best Players", looked up by name as the game finds its own.
QString gamesEntry(const QJsonObject& sections)
{
    return sections.value(QStringLiteral("Best Players")).toObject().value(QStringLiteral("0")).toString();
}

void everySectionIsFoundByItsName(const QJsonObject& sections)
{
    for (auto section = sections.begin(); section != sections.end(); ++section)
        QVERIFY2(sections.contains(section.key()), qPrintable(QStringLiteral("no section found by the name \"%1\"").arg(section.key())));
}

// The game's section and entry names with a NUL after them, which are other names.
QJsonObject namesWithNul(bool inSection)
{
    const QString nul(QChar(0));
    return inSection ? table(QStringLiteral("Best Players") + nul, QStringLiteral("0"), QStringLiteral("Ann"))
                     : table(QStringLiteral("Best Players"), QStringLiteral("0") + nul, QStringLiteral("Ann"));
}

// An object holding an array of `count` zeros.
QJsonObject manyNumbers(int count)
{
    QJsonArray numbers;
    for (int k = 0; k < count; ++k)
        numbers.append(0);
    return QJsonObject{{QStringLiteral("X"), numbers}};
}

} // namespace

class tst_JsonForm : public QObject
{
    Q_OBJECT

private slots:
    void bytesAreReadAsTheyStand_data();
    void bytesAreReadAsTheyStand();
    void damageIsPlacedInTheFilesOwnBytes_data();
    void damageIsPlacedInTheFilesOwnBytes();
    void sectionsAreWrittenToReadBack_data();
    void sectionsAreWrittenToReadBack();
};

void tst_JsonForm::bytesAreReadAsTheyStand_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QJsonObject>("sections"); // what intact bytes hold
    QTest::addColumn<QString>("problem");      // empty: intact
    const QJsonObject ann = table(QStringLiteral("Best Players"), QStringLiteral("0"), QStringLiteral("Ann"));
    QTest::newRow("empty") << QByteArray() << QJsonObject() << QString();
    QTest::newRow("an empty object") << QByteArray("{}") << QJsonObject() << QString();
    QTest::newRow("a table") << QByteArray("{\"Best Players\": {\"0\": \"Ann\"}}") << ann << QString();
    QTest::newRow("a byte order mark before it") << Mark + "{\"Best Players\": {\"0\": \"Ann\"}}" << ann << QString();
    // Qt's reader alone would drop these marks, and no lookup would find the section again.
    QTest::newRow("marks that begin a section and a name")
        << "{\"" + Mark + "Best Players\": {\"0\": \"" + Mark + "Ann\"}}"
        << table(MarkText + QStringLiteral("Best Players"), QStringLiteral("0"), MarkText + QStringLiteral("Ann"))
        << QString();
    // The name ends in an escaped backslash, so the quote after it ends the name, and the text
    // after the colon begins with a mark.
    QTest::newRow("a mark after a name that ends in a backslash")
        << "{\"a\\\\\": {\"0\": \"" + Mark + "x\"}}"
        << table(QStringLiteral("a\\"), QStringLiteral("0"), MarkText + QStringLiteral("x")) << QString();
    // Qt's reader orders these names one way when read from escapes and another when some are
    // raw, and then misses the raw one by name.
    QTest::newRow("names beyond ASCII, raw and escaped")
        << QByteArray("{\"\\ufeff\": {\"0\": \"a\"}, \"\xF0\x9F\x98\x80\": {\"0\": \"b\"}, \"Best Players\": {\"0\": \"Ann\"}}")
        << beyondAscii() << QString();
    // Of these names beyond ASCII, some raw and some escaped, Qt's reader keeps one twice, which
    // a save would write twice.
    QTest::newRow("names twice, deep within")
        << QByteArray("{\"S\": {\"k\": {\"\": {}, \"\": {}, \"\xEE\x80\x80\": {}, \"\": {}, \"\\ud8fa\": {}, "
                      "\"\\ud83d\\ude00\": {}, \"\xEE\x80\x80\": {}}}}")
        << QJsonObject{{QStringLiteral("S"),
                        QJsonObject{{QStringLiteral("k"), QJsonObject{{QString(), QJsonObject()},
                                                                      {QString(QChar(0xE000)), QJsonObject()},
                                                                      {QString(QChar(0xD8FA)), QJsonObject()},
                                                                      {QStringLiteral("\U0001F600"), QJsonObject()}}}}}}
        << QString();
    // The last of each name the file gives more than once, raw and escaped: Qt's reader, given
    // them so, keeps other values.
    QTest::newRow("names given more than once beyond ASCII")
        << QByteArray("{\"\xEE\x80\x80\": 0, \"\\ufffd\": 1, \"\xF0\x9F\x98\x80\": 2, \"\\ud83d\\ude00\": 3, \"\xEE\x80\x80\": 4, "
                      "\"\\ue000\": 5}")
        << QJsonObject{{QStringLiteral("\uE000"), 5}, {QStringLiteral("\uFFFD"), 1}, {QStringLiteral("\U0001F600"), 3}}
        << QString();
    // Qt's reader takes a backslash and the one byte after it for the character that byte
    // numbers, so a letter past ASCII after a backslash is cut short: none is escaped there.
    QTest::newRow("a byte past ASCII after a backslash")
        << QByteArray("{\"Best Players\": {\"0\": \"\\\xDD\"}}")
        << table(QStringLiteral("Best Players"), QStringLiteral("0"), QString(QChar(0xDD))) << QString();
    QTest::newRow("a letter past ASCII after a backslash")
        << QByteArray("{\"a\": \"\\\xC3\xA9\"}") << QJsonObject() << QStringLiteral("invalid UTF8 string at byte 9");
    // Qt 6.8's reader finds these by the names without the NUL: the game would read another
    // section's entry as its own, and its save rename that section.
    QTest::newRow("a section's name with a NUL after it")
        << QByteArray("{\"Best Players\\u0000\": {\"0\": \"Ann\"}}") << namesWithNul(true) << QString();
    QTest::newRow("an entry's name with a NUL after it")
        << QByteArray("{\"Best Players\": {\"0\\u0000\": \"Ann\"}}") << namesWithNul(false) << QString();
    QTest::newRow("an array at the top") << QByteArray("[{}]") << QJsonObject() << QStringLiteral("no object of sections");
    QTest::newRow("one byte over the limit")
        << QByteArray("{}") + QByteArray(Limit - 1, ' ') << QJsonObject()
        << QStringLiteral("1048577 bytes, over a score table's limit of 1 MiB, 1048576 bytes");
    QTest::newRow("at the limit") << QByteArray("{}") + QByteArray(Limit - 2, ' ') << QJsonObject() << QString();
}

void tst_JsonForm::bytesAreReadAsTheyStand()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QJsonObject, sections);
    QFETCH(QString, problem);

    const JsonForm::Reading reading = JsonForm::sectionsOf(bytes);
    QCOMPARE(reading.problem, problem);
    QCOMPARE(reading.intact, problem.isEmpty());
    QCOMPARE(compact(reading.sections), compact(sections));
    QCOMPARE(gamesEntry(reading.sections), gamesEntry(sections));
    everySectionIsFoundByItsName(reading.sections);
}

void tst_JsonForm::damageIsPlacedInTheFilesOwnBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("plain"); // the same with plain letters, byte for byte, in place of each character past ASCII
    const auto row = [](const char* name, const QByteArray& bytes, const QByteArray& plain) {
        QTest::newRow(name) << bytes << plain;
    };
    const QByteArray marks = "{\"" + Mark + Mark + "\": \"x";
    row("unterminated after marks", marks, QByteArray(marks).replace(Mark, "xyz"));
    row("a bad letter after a mark", "{\"a\": \"" + Mark + "\xFF\"}", "{\"a\": \"xyz\xFF\"}");
    row("rubbish after marks in texts", "{\"" + Mark + "\": \"" + Mark + Mark + "\"} x", "{\"xyz\": \"xyzxyz\"} x");
    row("a missing colon after marks", "{\"" + Mark + "a\" \"b\"}", "{\"xyza\" \"b\"}");
    // Two, three and four bytes each, escaped before the parse as six, six and twelve.
    row("a bad letter after letters of two, three and four bytes", "{\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\": \"\xFF\"}",
        "{\"xxxxxxxxx\": \"\xFF\"}");
    row("a letter cut short after one whole", "{\"\xC3\xA9\xC3\": 1}", "{\"xx\xC3\": 1}");
    row("rubbish after texts beyond ASCII", "{\"a\": \"\xC3\xA9\xF0\x9F\x98\x80\"} x", "{\"a\": \"xxxxxx\"} x");
    row("unterminated in a text beyond ASCII", "{\"a\": \"\xC3\xA9\xF0\x9F\x98\x80", "{\"a\": \"xxxxxx");
}

// A character escaped before the parse takes six or twelve bytes in place of two to four: the
// offset said is counted in the file as it is, the same as for the file with plain letters in
// their place.
void tst_JsonForm::damageIsPlacedInTheFilesOwnBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, plain);
    QCOMPARE(plain.size(), bytes.size());
    const JsonForm::Reading reading = JsonForm::sectionsOf(bytes);
    QVERIFY(!reading.intact);
    QVERIFY2(reading.problem.contains(QStringLiteral(" at byte ")), qPrintable(reading.problem));
    QCOMPARE(reading.problem, JsonForm::sectionsOf(plain).problem);
}

void tst_JsonForm::sectionsAreWrittenToReadBack_data()
{
    QTest::addColumn<QJsonObject>("sections");
    QTest::addColumn<QByteArray>("shape"); // "indented", "compact" or "refused"
    QTest::newRow("none") << QJsonObject() << QByteArray("indented");
    QTest::newRow("marks that begin a section and a name")
        << table(MarkText + QStringLiteral("Best Players"), MarkText, MarkText + QStringLiteral("Ann"))
        << QByteArray("indented");
    QTest::newRow("names beyond ASCII") << beyondAscii() << QByteArray("indented");
    QTest::newRow("a section's name with a NUL after it") << namesWithNul(true) << QByteArray("indented");
    QTest::newRow("an entry's name with a NUL after it") << namesWithNul(false) << QByteArray("indented");
    QTest::newRow("control characters and quotes")
        << table(QStringLiteral("Best Players"), QStringLiteral("0"), QStringLiteral("\"\n\t\x01\\"))
        << QByteArray("indented");
    // Indented, each zero takes a line of its own: nine bytes or so, two compact.
    QTest::newRow("indented over the limit, compact within") << manyNumbers(300000) << QByteArray("compact");
    QTest::newRow("over the limit even compact") << manyNumbers(600000) << QByteArray("refused");
    // Escaped, each mark takes six bytes in place of three.
    QTest::newRow("marks over the limit once escaped")
        << table(QStringLiteral("a"), QStringLiteral("b"), QString(int(Limit / 4), QChar(0xFEFF))) << QByteArray("refused");
}

void tst_JsonForm::sectionsAreWrittenToReadBack()
{
    QFETCH(QJsonObject, sections);
    QFETCH(QByteArray, shape);
    QString problem;
    const QByteArray bytes = JsonForm::bytesOf(sections, &problem);
    if (shape == "refused") {
        QCOMPARE(bytes, QByteArray());
        QVERIFY2(problem.startsWith(QStringLiteral("the entries would take ")) && problem.contains(QStringLiteral("1 MiB")),
                 qPrintable(problem));
        return;
    }
    QCOMPARE(problem, QString());
    QVERIFY(bytes.size() <= Limit);
    QCOMPARE(bytes.contains('\n'), shape == "indented");
    QVERIFY(!bytes.contains(Mark));
    const JsonForm::Reading reading = JsonForm::sectionsOf(bytes);
    QVERIFY2(reading.intact, qPrintable(reading.problem));
    QCOMPARE(compact(reading.sections), compact(sections));
    QCOMPARE(gamesEntry(reading.sections), gamesEntry(sections));
    everySectionIsFoundByItsName(reading.sections);
}

QTEST_GUILESS_MAIN(tst_JsonForm)
#include "tst_jsonform.moc"
