#!/bin/bash
# Real sound: plays the effects as holding Space and then a hit would, through a private
# PulseAudio server into a null sink, records what the sink heard and checks it.
# Works as root with no desktop. Leaves the recording as sound_playback.raw in the
# current directory (raw s16le, mono, 22050 Hz) for a closer look.
# Usage: sound_playback.sh PLAY_SOUND_SEQUENCE ANALYSE_SOUND_RECORDING ASSETS_DIR

set -u
player=$1
analyser=$2
assets=$3

if ! command -v pulseaudio >/dev/null; then
    echo "pulseaudio is not installed: skipped"
    exit 77
fi

work=$(mktemp -d)
server_pid=
keeper_pid=
recorder_pid=

cleanup() {
    [ -n "$recorder_pid" ] && kill -INT "$recorder_pid" 2>/dev/null
    [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null
    if [ -z "$server_pid" ] && [ -f "$XDG_RUNTIME_DIR/pulse/pid" ]; then
        server_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
    fi
    if [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; then
        # Not our child, so wait by hand until it has gone and let go of its files.
        for _ in $(seq 50); do
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -f "$work/pulse.log" ] && sed 's/^/pulseaudio: /' "$work/pulse.log"
    exit 1
}

# A server of our own: its own runtime directory (mode 700, as PulseAudio insists) and
# home, so neither a desktop's server nor its settings come into it.
export XDG_RUNTIME_DIR=$work/runtime
export HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$HOME"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE

pulseaudio -D --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=cap" --load=module-native-protocol-unix \
    2>"$work/pulse.log" || fail "pulseaudio did not start"
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
server_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) || fail "pulseaudio left no pid file"
pactl set-default-sink cap || fail "no null sink"

# Silence keeps the sink running, so the recording is one continuous timeline.
pacat --raw --format=s16le --rate=22050 --channels=1 -d cap /dev/zero &
keeper_pid=$!
parec --latency-msec=10 -d cap.monitor --format=s16le --rate=22050 --channels=1 >"$work/recording.raw" &
recorder_pid=$!
# The recorder loses its first second or so.
sleep 2

SDL_AUDIODRIVER=pulseaudio "$player" "$assets/shoot.wav" "$assets/explode.wav" >"$work/requests.txt" \
    || fail "the player program failed"
sleep 0.5
kill -INT "$recorder_pid"
wait "$recorder_pid"
recorder_pid=

cp "$work/recording.raw" sound_playback.raw
"$analyser" "$work/recording.raw" "$assets/shoot.wav" "$assets/explode.wav"
