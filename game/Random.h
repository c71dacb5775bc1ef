#pragma once

#include "game/Platform.h"

#include <cstdint>
#include <random>

// The game's generator: a fixed starting state, so the first enemy of every run falls in the
// same column, and reseeded from the time of day whenever the stars are scattered.
class Random final : public RandomSource
{
public:
    double next() override;
    void seedFromTimeOfDay() override;
    void seed(std::uint64_t value) { m_engine.seed(value); }

private:
    std::mt19937_64 m_engine; // default-seeded: the fixed starting state
};
