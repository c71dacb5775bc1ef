#pragma once
// The game's numbers: 16-bit signed integers that wrap, reals rounded half to even,
// and flags that are -1 for true and 0 for false. Every routine goes through these.

#include <cmath>
#include <cstdint>

using Int16 = std::int16_t;
using Flag = Int16;

inline constexpr Flag FlagTrue = -1;
inline constexpr Flag FlagFalse = 0;

constexpr Flag toFlag(bool condition) { return condition ? FlagTrue : FlagFalse; }

// Keeps the low 16 bits, as 16-bit hardware arithmetic does.
constexpr Int16 wrap16(long long value)
{
    return static_cast<Int16>(static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu));
}

constexpr Int16 add16(Int16 a, Int16 b) { return wrap16(static_cast<long long>(a) + b); }
constexpr Int16 sub16(Int16 a, Int16 b) { return wrap16(static_cast<long long>(a) - b); }

// Nearest integer, ties to the even neighbour (315.5 -> 316, 316.5 -> 316), into 16 bits.
inline Int16 round16(double value)
{
    const double nearest = value - std::floor(value) == 0.5
        ? 2.0 * std::round(value / 2.0)
        : std::round(value);
    // Out-of-range reals never occur in play; clamping keeps the conversion defined if one did.
    const double bounded = std::isfinite(nearest) ? std::fmax(-1e15, std::fmin(1e15, nearest)) : 0.0;
    return wrap16(static_cast<long long>(bounded));
}

// Counters that must not wrap (the score) stop at the top of the range.
constexpr Int16 saturatingIncrement16(Int16 value) { return value == INT16_MAX ? value : static_cast<Int16>(value + 1); }
