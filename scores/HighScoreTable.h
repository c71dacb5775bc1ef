#pragma once
// Where the ten-slot high-score table lives in the settings store: one section of scores and
// one of names, each keyed by the slot number.

#include <QString>

namespace HighScoreTable {
inline const QString Application = QStringLiteral("Dovra - Kestrune");
inline const QString ScoresSection = QStringLiteral("High Scores");
inline const QString NamesSection = QStringLiteral("Best Players");
inline constexpr int SlotCount = 10;
} // namespace HighScoreTable
