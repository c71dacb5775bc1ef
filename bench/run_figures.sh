#!/usr/bin/env bash
# Runs every benchmark figure against its baseline from the same run and prints one line each:
#   name: value unit (baseline value unit, ratio R)
# Usage: run_figures.sh BENCH_BUILD_DIR   (the bench/ folder of a Release build)
set -euo pipefail
bin=$(cd "$1" && pwd)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/session.sh"

play_seconds=20
start_runs=11
cpu_runs=3
sound_requests=15

work=$(mktemp -d)
game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    bench_stop_session
    rm -rf "$work"
}
trap cleanup EXIT
kestrune_start_xvfb
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# Play: Enter, then the space bar held for the whole time, as a player keeps firing, or with
# "hands off" no key at all, when only the ship's collisions sound.
# play_game OUTPUT [hands off]: the game's figures over $play_seconds s of play.
play_game() {
    "$bin/kestrune_bench_launch" "$bin/kestrune_bench_game" --play "$play_seconds" >"$1" 2>>"$work/game.log" &
    game_pid=$!
    local id
    id=$(kestrune_wait_window '^Kestrune$' 20) || { echo "no Kestrune window" >&2; exit 1; }
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key Return
    [ $# -gt 1 ] || xdotool keydown space
    wait "$game_pid" || { echo "the game failed during play" >&2; cat "$work/game.log" >&2; exit 1; }
    game_pid=
    xdotool keyup space 2>/dev/null || true
}

lines=()
missed=()
# figure NAME VALUE BASELINE UNIT GOAL: GOAL is an awk condition on v (value), b and r (ratio).
figure() {
    local name=$1 value=$2 baseline=$3 unit=$4 goal=$5 line met
    line=$(awk -v n="$name" -v v="$value" -v b="$baseline" -v u="$unit" \
        'function show(x) { return sprintf(x >= 1000 ? "%.0f" : (x >= 100 ? "%.1f" : "%.2f"), x) }
         BEGIN { printf "%s: %s %s (baseline %s %s, ratio %.2f)", n, show(v), u, show(b), u, (b != 0 ? v / b : 0) }')
    met=$(awk -v v="$value" -v b="$baseline" "BEGIN { r = (b != 0 ? v / b : 0); print (($goal) ? 1 : 0) }")
    echo "$line"
    lines+=("$line")
    [ "$met" = 1 ] || missed+=("$name (goal: $goal)")
}

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' || true)
echo "machine: $(nproc) cores, ${cpu:-unknown processor}, $(uname -r)"

# One tick of play against one clear and one copy of the canvas, headless.
QT_QPA_PLATFORM=offscreen "$bin/kestrune_bench_tick" >"$work/tick.txt" 2>"$work/tick.log" \
    || { cat "$work/tick.log" >&2; exit 1; }
tick=$(sed -n 's/^tick: \([0-9.]*\) us (baseline \([0-9.]*\) us.*/\1 \2/p' "$work/tick.txt")
figure "tick" "${tick% *}" "${tick#* }" us "r <= 2"

# Under Xvfb alone: no sound server, so the game's sound stays silent. A second of process time
# varies by a tenth or more from run to run on a virtual machine, so the game and the bare widget
# take turns, and the medians count.
: >"$work/cpu-game"
: >"$work/cpu-bare"
: >"$work/cpu-hands-off"
for run in $(seq "$cpu_runs"); do
    play_game "$work/play-silent"
    bench_value "$work/play-silent" cpu_ms >>"$work/cpu-game"
    "$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget" --play "$play_seconds" >"$work/play-bare" 2>>"$work/bare.log"
    bench_value "$work/play-bare" cpu_ms >>"$work/cpu-bare"
    play_game "$work/play-hands-off" hands off
    bench_value "$work/play-hands-off" cpu_ms >>"$work/cpu-hands-off"
done
cpu_bare=$(bench_median <"$work/cpu-bare")
figure "cpu during play" "$(bench_median <"$work/cpu-game")" "$cpu_bare" \
    "ms per ${play_seconds} s, median of $cpu_runs" "r <= 1.3"

# From here on a PulseAudio server plays the sound into a null sink, as on a desktop.
bench_start_pulseaudio "$work"

# The silent title screen holds no sound device, so the server costs it nothing.
"$bin/kestrune_bench_launch" "$bin/kestrune_bench_game" --title "$play_seconds" >"$work/title" 2>>"$work/game.log"
figure "cpu on the title screen with a sound server" "$(bench_value "$work/title" cpu_ms)" "$cpu_bare" \
    "ms per ${play_seconds} s" "r <= 1.3"
# Play without firing sounds only at the ship's collisions; between them the device is let go.
: >"$work/cpu-hands-off-sound"
for run in $(seq "$cpu_runs"); do
    play_game "$work/play-hands-off-sound" hands off
    bench_value "$work/play-hands-off-sound" cpu_ms >>"$work/cpu-hands-off-sound"
done
figure "cpu during play without firing, with a sound server against none" \
    "$(bench_median <"$work/cpu-hands-off-sound")" "$(bench_median <"$work/cpu-hands-off")" \
    "ms per ${play_seconds} s, median of $cpu_runs" "r <= 1.1"
# For information, with no goal of its own: the bare widget plays no sound, and while the space
# bar is held SDL's PulseAudio thread wakes every few milliseconds to feed the device.
play_game "$work/play-sound"
figure "cpu during play with sound (information)" "$(bench_value "$work/play-sound" cpu_ms)" "$cpu_bare" \
    "ms per ${play_seconds} s" "1"
figure "cadence mean" "$(bench_value "$work/play-sound" tick_mean_ms)" 50 ms "v >= 49.5 && v <= 50.5"
figure "cadence 99th percentile" "$(bench_value "$work/play-sound" tick_p99_ms)" 50 ms "v <= 60"

# Game overs: the game's own dialogs, answered after a look, and the ticks after them.
"$bin/kestrune_bench_launch" "$bin/kestrune_bench_game" --dialogs 3 >"$work/dialogs" 2>>"$work/game.log" &
game_pid=$!
id=$(kestrune_wait_window '^Kestrune$' 20) || { echo "no Kestrune window" >&2; exit 1; }
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key Return
wait "$game_pid" || { echo "the game failed during the game overs" >&2; cat "$work/game.log" >&2; exit 1; }
game_pid=
figure "cadence after a dialog, shortest interval" "$(bench_value "$work/dialogs" after_dialog_min_ms)" 50 ms "v >= 25"

# Start: from the launch to the first paint, the game, the bare widget and the floor of what the
# game cannot leave out, in turn: the bare widget with a line of text like the title's prompt
# and SDL2's audio.
: >"$work/start-game"
: >"$work/start-bare"
: >"$work/start-floor"
for run in $(seq "$start_runs"); do
    "$bin/kestrune_bench_launch" "$bin/kestrune_bench_game" --start >"$work/out" 2>>"$work/game.log"
    bench_value "$work/out" first_paint_ms >>"$work/start-game"
    "$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget" --start >"$work/out" 2>>"$work/bare.log"
    bench_value "$work/out" first_paint_ms >>"$work/start-bare"
    "$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget_prompt_sound" --start >"$work/out" 2>>"$work/bare.log"
    bench_value "$work/out" first_paint_ms >>"$work/start-floor"
done
start_game=$(bench_median <"$work/start-game")
"$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget_prompt_sound" --play "$play_seconds" >"$work/play-floor" 2>>"$work/bare.log"
figure "start against the bare widget with text and sound" "$start_game" "$(bench_median <"$work/start-floor")" \
    ms "r <= 1.1"
figure "peak memory during play against the bare widget with text and sound" "$(bench_value "$work/play-sound" peak_rss_kb)" \
    "$(bench_value "$work/play-floor" peak_rss_kb)" kB "r <= 1.1"
figure "start against the bare widget (information)" "$start_game" "$(bench_median <"$work/start-bare")" ms "1"
figure "peak memory during play against the bare widget (information)" "$(bench_value "$work/play-sound" peak_rss_kb)" \
    "$(bench_value "$work/play-bare" peak_rss_kb)" kB "1"
figure "cpu with sound against the bare widget with text and sound (information)" "$(bench_value "$work/play-sound" cpu_ms)" \
    "$(bench_value "$work/play-floor" cpu_ms)" "ms per ${play_seconds} s" "1"

# Sound: what the null sink's monitor heard, timed against each request.
rate=44100
mkfifo "$work/monitor"
"$bin/kestrune_bench_sound_latency" $rate "$work/requests-game" "$work/requests-bare" <"$work/monitor" >"$work/sound" &
analyser_pid=$!
parec --latency-msec=5 -d cap.monitor --format=s16le --rate=$rate --channels=1 --raw >"$work/monitor" &
recorder_pid=$!
sleep 2 # the recorder's first second or so is lost
"$bin/kestrune_bench_sound_game" "$bin/shoot.wav" "$sound_requests" >"$work/requests-game" 2>>"$work/sound.log"
"$bin/kestrune_bench_bare_sdl" "$bin/shoot.wav" "$sound_requests" >"$work/requests-bare" 2>>"$work/sound.log"
sleep 0.5
kill -INT "$recorder_pid"
wait "$recorder_pid" 2>/dev/null || true
wait "$analyser_pid" || { echo "the sound recording failed" >&2; cat "$work/sound" "$work/sound.log" >&2; exit 1; }
figure "sound" "$(bench_value "$work/sound" game_ms)" "$(bench_value "$work/sound" bare_ms)" ms "r <= 1.2"
figure "first sound after a silence" "$(bench_value "$work/sound" game_after_silence_ms)" "$(bench_value "$work/sound" bare_ms)" \
    ms "v < 100"

if [ ${#missed[@]} -eq 0 ]; then
    echo "every figure meets its goal"
else
    printf 'missed: %s\n' "${missed[@]}"
fi
