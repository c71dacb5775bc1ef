#!/usr/bin/env python3
"""Makes the game's two sound effects, assets/shoot.wav and assets/explode.wav.

Run from anywhere: python3 assets/soundgen/soundgen.py
Both are 16-bit mono PCM at 22050 Hz, built from code alone (the noise has a
fixed seed), so running this again gives the same files byte for byte.
"""

import math
import pathlib
import random
import struct
import wave

RATE = 22050
ASSETS = pathlib.Path(__file__).resolve().parent.parent


def envelope(t, length, attack, decay, release):
    """Quick linear attack, exponential decay, and a short fade so the end never clicks."""
    gain = min(1.0, t / attack) * math.exp(-t / decay)
    remaining = length - t
    if remaining < release:
        gain *= max(0.0, remaining / release)
    return gain


def shoot():
    """A laser shot: a fast downward pitch sweep with a little buzz on top."""
    length = 0.36
    start_hz, end_hz = 1900.0, 240.0
    phase = 0.0
    samples = []
    for n in range(int(length * RATE)):
        t = n / RATE
        # An exponential sweep falls by the same musical interval every millisecond.
        hz = start_hz * (end_hz / start_hz) ** (t / length)
        phase += 2.0 * math.pi * hz / RATE
        tone = math.sin(phase) + 0.25 * math.sin(2.0 * phase) + 0.12 * math.sin(3.0 * phase)
        samples.append(0.55 * tone * envelope(t, length, 0.003, 0.16, 0.012))
    return samples


def explode():
    """An explosion: white noise through a low-pass filter that darkens as the blast fades."""
    length = 0.85
    noise = random.Random(5071)
    low = 0.0
    lower = 0.0
    samples = []
    for n in range(int(length * RATE)):
        t = n / RATE
        cutoff_hz = 300.0 + 3200.0 * math.exp(-t / 0.12)
        alpha = 1.0 - math.exp(-2.0 * math.pi * cutoff_hz / RATE)
        # Two one-pole stages give the rumble a steeper slope than one would.
        low += alpha * (noise.uniform(-1.0, 1.0) - low)
        lower += alpha * (low - lower)
        samples.append(lower * envelope(t, length, 0.004, 0.27, 0.03))
    return samples


def write_wav(path, samples, peak=0.8):
    scale = peak * 32767.0 / max(abs(s) for s in samples)
    data = b"".join(struct.pack("<h", round(s * scale)) for s in samples)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


if __name__ == "__main__":
    write_wav(ASSETS / "shoot.wav", shoot(), peak=0.7)
    write_wav(ASSETS / "explode.wav", explode(), peak=0.85)
