#pragma once
// Where the ten-slot high-score table lives in the settings store: one section of scores and
// one of names, each keyed by the slot number.

#include <QString>

namespace HighScoreTable {
inline const QString Application = QStringLiteral("Dovra - Kestrune");
inline const QString ScoresSection = QStringLiteral("High Scores");
inline const QString NamesSection = QStringLiteral("Best Players");
inline constexpr int SlotCount = 10;

// A name as the table shows it: each control character, which would break the table's lines
// and columns, as a sign the game's font (DejaVu Sans) draws: TAB as U+21E5, LF as U+21B5, CR
// as U+21E4, any other (C0, DEL and C1, as the lines on standard error see them) as U+FFFD. (DejaVu has none of Unicode's control pictures.)
// The store keeps the name as typed.
QString shownName(const QString& name);
} // namespace HighScoreTable
