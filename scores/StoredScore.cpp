#include "scores/StoredScore.h"

Int16 storedScoreValue(const QString& text)
{
    bool ok = false;
    const short value = text.toShort(&ok, 10);
    // toShort() lets spaces, a plus sign and leading zeros through; only the game's own
    // spelling of the number counts.
    if (!ok || QString::number(value) != text)
        return 0;
    return value;
}
