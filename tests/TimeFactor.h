#pragma once
// A test's waits are bounds on a hang, never expectations of speed. A slow machine (a build
// daemon, an emulated architecture) sets KESTRUNE_TEST_TIME_FACTOR to stretch every bound.

#include <QString>
#include <QtGlobal>

#include <chrono>

// The factor the machine asked for: at least 1, and 1 when unset or not a number.
inline double testTimeFactor()
{
    bool ok = false;
    const double factor = qEnvironmentVariable("KESTRUNE_TEST_TIME_FACTOR").toDouble(&ok);
    return ok && factor > 1.0 ? factor : 1.0;
}

// A bound of the given length on a quick machine, stretched by the machine's factor.
inline int scaledMilliseconds(int milliseconds)
{
    return int(milliseconds * testTimeFactor());
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds bound)
{
    return std::chrono::milliseconds(scaledMilliseconds(int(bound.count())));
}
