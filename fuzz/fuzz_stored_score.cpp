// A stored score's text turned back into a number, over any text: it never fails, gives the
// number for exactly the texts the game writes for numbers, and 0 for every other.

#include "scores/StoredScore.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The game's own spelling of a 16-bit number, worked out apart from the code under test: an
// optional minus sign and ASCII digits, no leading zero but in "0" itself, and no "-0".
bool spelledAsTheGameWrites(const QString& text, int* value)
{
    const bool negative = text.startsWith(u'-');
    const QStringView digits = QStringView(text).mid(negative ? 1 : 0);
    if (digits.isEmpty() || digits.size() > 5 || (digits.size() > 1 && digits.front() == u'0'))
        return false;
    int number = 0;
    for (const QChar digit : digits) {
        if (digit < u'0' || digit > u'9')
            return false;
        number = number * 10 + (digit.unicode() - u'0');
    }
    if (negative && number == 0)
        return false;
    number = negative ? -number : number;
    if (number < INT16_MIN || number > INT16_MAX)
        return false;
    *value = number;
    return true;
}

void check(const QString& text)
{
    int number = 0;
    const int expected = spelledAsTheGameWrites(text, &number) ? number : 0;
    const int value = storedScoreValue(text);
    if (value != expected) {
        std::fprintf(stderr, "storedScoreValue(\"%s\") gave %d, not %d\n", qPrintable(text), value, expected);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes as a file holds them, UTF-8, and as UTF-16 code units, lone surrogates and all.
    check(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    check(QString::fromUtf16(units.data(), qsizetype(units.size())));

    // Every score the game writes reads back as itself.
    if (size >= sizeof(std::int16_t)) {
        std::int16_t score = 0;
        std::memcpy(&score, data, sizeof score);
        if (storedScoreValue(QString::number(score)) != score) {
            std::fprintf(stderr, "the score %d did not read back\n", score);
            std::abort();
        }
    }
    return 0;
}
