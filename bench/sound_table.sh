#!/usr/bin/env bash
# The buffer size and the route to the sound server weighed against each other: for each route
# (PulseAudio; PipeWire through its PulseAudio server; PipeWire through SDL's own driver), on a
# private server with a null sink, the bare SDL program as the baseline of latency, then the
# game's placement at each buffer size, each recorded from the sink's monitor. Prints a table
# of latency (isolated and within held fire), evenness of held fire, and the client's and the
# server's CPU while sounding, while holding a silent device and for each opening; and what the
# game's own player does, its knobs passed on from the environment.
# Usage: sound_table.sh BENCH_BUILD_DIR [OFFSET_MS|learnt [FRAMES...]]
#   ROUTES="pulseaudio pipewire-pulse pipewire" (the default) picks the routes.
set -euo pipefail
bin=$(cd "$1" && pwd)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
offset=${2:-learnt}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(256 512 1024 2048)
read -r -a routes <<<"${ROUTES:-pulseaudio pipewire-pulse pipewire}"
. "$here/session.sh"

work=$(mktemp -d)
recorder_pid=
analyser_pid=
cleanup() {
    [ -n "$recorder_pid" ] && kill -INT "$recorder_pid" 2>/dev/null
    [ -n "$analyser_pid" ] && kill "$analyser_pid" 2>/dev/null
    bench_stop_sound
    rm -rf "$work"
}
trap cleanup EXIT
runs=0

# recorded ROUTE FRAMES COMMAND...: what COMMAND prints and what the sink's monitor heard of
# its requests, kept as one "key value" file a run.
recorded() {
    local route=$1 size=$2
    shift 2
    runs=$((runs + 1))
    rm -f "$work/monitor"
    mkfifo "$work/monitor"
    "$bin/kestrune_bench_sound_latency" "$bin/shoot.wav" "$work/requests" <"$work/monitor" >"$work/heard" &
    analyser_pid=$!
    parec --latency-msec=5 -d cap.monitor --format=s16le --rate=22050 --channels=1 --raw >"$work/monitor" &
    recorder_pid=$!
    sleep 2 # the recorder's first second or so is lost, and the sink's pace settles
    "$@" >"$work/requests" 2>>"$work/programs.log" || { echo "$* failed" >&2; cat "$work/programs.log" >&2; exit 1; }
    sleep 0.5
    kill -INT "$recorder_pid"
    wait "$recorder_pid" 2>/dev/null || true
    recorder_pid=
    wait "$analyser_pid" || echo "$route $size: some requests were not heard" >&2
    analyser_pid=
    { echo "route $route"; echo "frames $size"; cat "$work/requests" "$work/heard"; } >"$work/run-$runs"
}

echo "machine: $(nproc) cores, $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for route in "${routes[@]}"; do
    case $route in
    pulseaudio) bench_start_pulseaudio "$work/$route" ;;
    pipewire-pulse) bench_start_pipewire "$work/$route"; export SDL_AUDIODRIVER=pulseaudio ;;
    pipewire) bench_start_pipewire "$work/$route"; export SDL_AUDIODRIVER=pipewire ;;
    *) echo "unknown route: $route" >&2; exit 2 ;;
    esac
    echo "$route: $(pactl info | sed -n 's/^Server Name: //p'), SDL_AUDIODRIVER=$SDL_AUDIODRIVER"
    # shellcheck disable=SC2086 # a list of pids
    set -- $BENCH_SERVER_PIDS
    recorded "$route" bare "$bin/kestrune_bench_bare_sdl" "$bin/shoot.wav" 15
    for size in "${sizes[@]}"; do
        recorded "$route" "$size" "$bin/kestrune_bench_placed_sound" "$bin/shoot.wav" "$size" "$offset" "$@"
    done
    # The game's own player, with the developer knobs KESTRUNE_SOUND_BUFFER_FRAMES and
    # KESTRUNE_SOUND_HOLD_MS as the caller set them.
    recorded "$route" game "$bin/kestrune_bench_sound_game" "$bin/shoot.wav" 9
    bench_stop_sound
done
python3 "$here/figures.py" sound-table "$work"/run-*
