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
    """An explosion: a low thump that falls in pitch, a rumble under it and a short crack on top.

    The thump carries the body of the sound, well under 250 Hz; a little saturation gives it
    overtones, so that small speakers that cannot play its fundamental still let it be heard.
    The crack lasts a few tens of milliseconds and marks the moment of the blast.
    """
    length = 0.9
    noise = random.Random(5071)
    phase = 0.0
    rumble = rumble2 = 0.0
    crack = 0.0
    samples = []
    for n in range(int(length * RATE)):
        t = n / RATE
        # 160 Hz falling to 45 Hz, most of the fall in the first tenth of a second.
        hz = 45.0 + 115.0 * math.exp(-t / 0.1)
        phase += 2.0 * math.pi * hz / RATE
        thump = math.tanh(2.5 * math.sin(phase)) * envelope(t, length, 0.002, 0.22, 0.05)
        white = noise.uniform(-1.0, 1.0)
        # Noise through two one-pole low-passes that close from 400 to 120 Hz.
        alpha = 1.0 - math.exp(-2.0 * math.pi * (120.0 + 280.0 * math.exp(-t / 0.15)) / RATE)
        rumble += alpha * (white - rumble)
        rumble2 += alpha * (rumble - rumble2)
        # The crack: noise through a single, brighter low-pass, gone within 40 ms or so.
        crack += 0.35 * (white - crack)
        samples.append(0.75 * thump + 2.2 * rumble2 * envelope(t, length, 0.003, 0.3, 0.05)
                       + 0.9 * crack * envelope(t, length, 0.001, 0.03, 0.01))
    # Rounding off the peaks lets the opening be as loud as the shot's without clipping.
    peak = max(abs(s) for s in samples)
    return [math.tanh(1.5 * s / peak) for s in samples]


def opening_level(samples, seconds=0.1):
    """The RMS level of the first tenth of a second, in dB of full scale."""
    opening = samples[: int(seconds * RATE)]
    return 10.0 * math.log10(sum(s * s for s in opening) / len(opening))


def scaled_to_peak(samples, peak):
    scale = peak / max(abs(s) for s in samples)
    return [s * scale for s in samples]


def scaled_to_opening_level(samples, level):
    scale = 10.0 ** ((level - opening_level(samples)) / 20.0)
    return [s * scale for s in samples]


def write_wav(path, samples):
    if max(abs(s) for s in samples) >= 1.0:
        raise SystemExit(f"{path}: the sound would clip")
    data = b"".join(struct.pack("<h", round(s * 32767.0)) for s in samples)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


if __name__ == "__main__":
    shot = scaled_to_peak(shoot(), 0.7)
    write_wav(ASSETS / "shoot.wav", shot)
    # A low sound seems quieter than a high one at the same level, so the explosion opens a
    # little louder than the shot it follows; its tail falls away below that.
    write_wav(ASSETS / "explode.wav", scaled_to_opening_level(explode(), opening_level(shot) + 1.5))
