#!/usr/bin/env python3
"""Prints what a sound effect is made of: its length, peak, the level of its opening and
how its energy spreads over the bands a listener tells apart (rumble, body, bite, hiss).

Usage: python3 assets/soundgen/measure.py FILE.wav...
Reads 16-bit PCM WAV files (mono, or the first channel). Levels are dBFS, a full-scale
square wave being 0 dB. Plain Python, so it runs wherever the generator runs.
"""

import cmath
import math
import struct
import sys
import wave

OPENING_SECONDS = 0.1
BANDS = [(0, 20), (20, 100), (100, 250), (250, 1000), (1000, 4000), (4000, None)]


def read_samples(path):
    with wave.open(path, "rb") as sound:
        if sound.getsampwidth() != 2 or sound.getcomptype() != "NONE":
            raise SystemExit(f"{path}: not 16-bit PCM")
        channels = sound.getnchannels()
        rate = sound.getframerate()
        frames = sound.readframes(sound.getnframes())
    values = struct.unpack(f"<{len(frames) // 2}h", frames)
    return [v / 32768.0 for v in values[::channels]], rate


def decibels(power):
    return 10.0 * math.log10(power) if power > 0 else float("-inf")


def rms_power(samples):
    return sum(s * s for s in samples) / len(samples) if samples else 0.0


def fft(values):
    """Radix-2, in place on a list whose length is a power of two."""
    n = len(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            values[i], values[j] = values[j], values[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        for start in range(0, n, size):
            w = 1.0
            for k in range(start, start + size // 2):
                odd = values[k + size // 2] * w
                values[k + size // 2] = values[k] - odd
                values[k] += odd
                w *= step
        size *= 2
    return values


def band_shares(samples, rate):
    """The share of the energy in each band, from one transform of the whole effect."""
    n = 1
    while n < len(samples):
        n *= 2
    spectrum = fft([complex(s) for s in samples] + [0j] * (n - len(samples)))
    power = [abs(x) ** 2 for x in spectrum[: n // 2 + 1]]
    total = sum(power)
    shares = []
    for low, high in BANDS:
        top = rate / 2 if high is None else high
        shares.append(sum(p for k, p in enumerate(power) if low <= k * rate / n < top) / total)
    return shares


def describe(path):
    samples, rate = read_samples(path)
    opening = samples[: int(OPENING_SECONDS * rate)]
    peak = max(abs(s) for s in samples)
    lines = [
        f"{path}: {len(samples) / rate:.3f} s at {rate} Hz, peak {decibels(peak * peak):.1f} dBFS, "
        f"RMS {decibels(rms_power(samples)):.1f} dBFS, first {OPENING_SECONDS * 1000:.0f} ms "
        f"{decibels(rms_power(opening)):.1f} dBFS RMS"
    ]
    parts = []
    for (low, high), share in zip(BANDS, band_shares(samples, rate)):
        name = f"{low}-{high} Hz" if high is not None else f"over {low} Hz"
        parts.append(f"{name} {share * 100:.0f} %")
    lines.append("  energy: " + ", ".join(parts))
    return "\n".join(lines)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    for argument in sys.argv[1:]:
        print(describe(argument))
