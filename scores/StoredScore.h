#pragma once
// The scores of the "High Scores" section are kept as text; this turns one back into a number.

#include "game/Int16.h"

#include <QString>

// The value of text that spells a 16-bit number exactly as the game writes it: an optional
// minus sign and the ASCII digits, no leading zeros ("0" alone for zero), nothing before or
// after. Any other text, edited by hand or damaged, reads as 0, so the table always loads.
Int16 storedScoreValue(const QString& text);
