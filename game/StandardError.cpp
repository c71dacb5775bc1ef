#include "game/StandardError.h"

#include <cstdio>

namespace {

void writeLine(QByteArray bytes)
{
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool isControlCharacter(char32_t character)
{
    return character < 0x20 || (character >= 0x7f && character < 0xa0);
}

QString printableLine(QString text)
{
    for (QChar& character : text) {
        if (isControlCharacter(character.unicode()))
            character = u'?';
    }
    return text;
}

QByteArray printableLine(QByteArray text)
{
    // Bytes of 0x80 and above belong to the locale's multibyte characters; only the C0 range and
    // DEL are controls at this level.
    for (char& character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x80 && isControlCharacter(byte))
            character = '?';
    }
    return text;
}

void sayLine(const QString& line)
{
    writeLine(printableLine(line).toLocal8Bit());
}

void sayLine(const QByteArray& line)
{
    writeLine(printableLine(line));
}

void sayLine(const char* line)
{
    writeLine(printableLine(QByteArray(line)));
}
