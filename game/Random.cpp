#include "game/Random.h"

#include <chrono>

double Random::next()
{
    // The top 53 bits make a double in [0, 1) that can never round up to 1.
    return static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
}

void Random::seedFromTimeOfDay()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    m_engine.seed(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}
