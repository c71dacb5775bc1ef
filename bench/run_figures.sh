#!/usr/bin/env bash
# Runs every benchmark figure against its baseline from the same run and prints one line each:
#   name: value unit (baseline value unit, ratio R, 95% interval L to H over N pairs)
# Usage: run_figures.sh BENCH_BUILD_DIR [sound]   (the bench/ folder of a Release build; with
# "sound" only the whole machine's CPU and the sound figures, through every route)
#
# A second of process time varies by a tenth or more from one run to the next on a shared
# virtual machine, as other work comes and goes, and much less between two runs just after
# each other. So each ratio comes from pairs: the program and its baseline run one after the
# other, the one that goes first alternating, and the ratio is taken in each pair. The figure
# is the median of the pairs' ratios, printed with a 95% interval for that median; a goal is
# met or missed only when the whole interval is on one side of it, and the rounds of a CPU
# figure go on, up to a limit, while its interval still spans its goal.
set -euo pipefail
bin=$(cd "$1" && pwd)
parts=${2:-all}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/session.sh"

round_seconds=8  # each round of a paired CPU figure
title_seconds=3  # the silent title screen costs a fiftieth of the bare widget: a short look does
min_cycles=9     # the fewest pairs that give a 95% interval narrower than their whole range
max_cycles=18
play_seconds=20  # the single plays for the cadence, memory and the figures for information
start_runs=25
tick_pairs=15
sound_requests=15
machine_seconds=8  # each round of the whole machine's CPU
machine_pairs=5

began=$(date +%s)
work=$(mktemp -d)
game_pid=
recorder_pid=
analyser_pid=
cleanup() {
    # An EXIT trap runs under set -e: a failing test here would skip the rest.
    if [ -n "$game_pid" ]; then kill "$game_pid" 2>/dev/null || true; fi
    if [ -n "$recorder_pid" ]; then kill -INT "$recorder_pid" 2>/dev/null || true; fi
    if [ -n "$analyser_pid" ]; then kill "$analyser_pid" 2>/dev/null || true; fi
    bench_stop_session
    rm -rf "$work"
}
trap cleanup EXIT
kestrune_start_xvfb
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A PulseAudio server plays into a null sink throughout, as on a desktop, so that every round
# runs beside the same server. A round "with no sound server" is pointed at a socket that
# nothing listens on, and its SDL picks its driver itself, as on a machine without one.
bench_start_pulseaudio "$work"
no_server=(env -u SDL_AUDIODRIVER "PULSE_SERVER=unix:$work/no-server")

# The game's window did not come: what the game said, and whether the X server has ended, still
# answers, or waits somewhere.
no_window() {
    echo "no Kestrune window; the game's last lines:" >&2
    tail -n 5 "$work/game.log" >&2
    if ! kill -0 "$KESTRUNE_XVFB_PID" 2>/dev/null; then
        # Our own child: its status says whether it ended by a signal (128 + the signal).
        local status=0
        wait "$KESTRUNE_XVFB_PID" || status=$?
        echo "the X server on $DISPLAY has ended, status $status" >&2
    elif timeout 5 xdpyinfo >/dev/null 2>&1; then
        echo "the X server on $DISPLAY answers" >&2
    else
        echo "the X server on $DISPLAY does not answer within 5 s: $(ps -o stat=,wchan:32= -p "$KESTRUNE_XVFB_PID")" >&2
    fi
    exit 1
}

# Play: Enter, then the space bar held for the whole time, as a player keeps firing, or with
# hands-off no key at all, when only the ship's collisions sound.
# play_game OUTPUT SECONDS fire|hands-off [COMMAND...]: the game's figures over SECONDS s of
# play, started through COMMAND (for example env with the settings of a round).
play_game() {
    local output=$1 seconds=$2 keys=$3 id
    shift 3
    "$@" "$bin/kestrune_bench_launch" "$bin/kestrune_bench_game" --play "$seconds" >"$output" 2>>"$work/game.log" &
    game_pid=$!
    id=$(kestrune_wait_window '^Kestrune$' 20) || no_window
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key Return
    [ "$keys" = hands-off ] || xdotool keydown space
    wait "$game_pid" || { echo "the game failed during play" >&2; cat "$work/game.log" >&2; exit 1; }
    game_pid=
    xdotool keyup space 2>/dev/null || true
}

# The sums are figures.py's; each figure's line and verdict go to its record, summed up at the end.
figures() { python3 "$here/figures.py" "$@"; }
record=$work/figures.jsonl

# figure NAME VALUE BASELINE UNIT GOAL: one measurement of each. GOAL is a condition on v (the
# value), b (the baseline) and r (their ratio), such as "r <= 1.3"; "1" for information.
figure() { figures figure "$record" "$@"; }

# paired_figure NAME VALUES BASELINES UNIT GOAL: the median of the pairs' ratios, line by line of
# the two files, with its interval; a goal is met or missed only when the whole interval is.
paired_figure() { figures paired "$record" "$@"; }

# paired_verdict VALUES BASELINES GOAL: met, missed or undecided.
paired_verdict() { figures paired-verdict "$@"; }

value_of() { figures value "$@"; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' || true)
echo "machine: $(nproc) cores, ${cpu:-unknown processor}, $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"

# "sound" leaves out everything before the whole machine and the sound.
if [ "$parts" = all ]; then
    # One tick of play against one clear and one copy of the canvas, headless, in pairs.
    QT_QPA_PLATFORM=offscreen "$bin/kestrune_bench_tick" --pairs "$tick_pairs" >"$work/tick.txt" 2>"$work/tick.log" \
        || { cat "$work/tick.log" >&2; exit 1; }
    figures column "$work/tick.txt" pair 1 >"$work/tick-game"
    figures column "$work/tick.txt" pair 2 >"$work/tick-floor"
    paired_figure "tick" "$work/tick-game" "$work/tick-floor" us "r <= 2"

    # The CPU rounds, one of each kind a cycle, the order reversed every other cycle. Every game
    # plays the same game (kestrune_bench_game's fixed seed), the ship hit once in a round
    # without firing, so that the rounds of a pair differ only in what they cost:
    #   bare         the bare widget, the baseline of play and of the title screen
    #   game         play with the space bar held, with no sound server
    #   title        the title screen with the sound server, which holds no device while silent
    #   hands-off    play without firing, which sounds only at the ship's collisions and lets the
    #                device go between them, with no server and with the server
    rounds=(bare game title hands-off-none hands-off-server)
    for kind in "${rounds[@]}"; do : >"$work/cpu-$kind"; done
    run_round() {
        case $1 in
        bare)
            "${no_server[@]}" "$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget" --play "$round_seconds" \
                >"$work/round" 2>>"$work/bare.log" ;;
        game) play_game "$work/round" "$round_seconds" fire "${no_server[@]}" ;;
        title)
            "$bin/kestrune_bench_launch" "$bin/kestrune_bench_game" --title "$title_seconds" >"$work/round" 2>>"$work/game.log"
            # The same unit as the other rounds: ms per $round_seconds s.
            value_of "$work/round" cpu_ms "$round_seconds/$title_seconds" >>"$work/cpu-$1"
            return ;;
        hands-off-none) play_game "$work/round" "$round_seconds" hands-off "${no_server[@]}" ;;
        hands-off-server) play_game "$work/round" "$round_seconds" hands-off ;;
        esac
        value_of "$work/round" cpu_ms >>"$work/cpu-$1"
    }
    cpu_unit="ms per ${round_seconds} s"
    cpu_goals=("game bare r <= 1.3" "title bare r <= 1.3" "hands-off-server hands-off-none r <= 1.1")
    # After the first cycles only the rounds of the figures whose interval still spans the goal go
    # on, which is cheaper; a kind of round once left out never comes back, so that each line of
    # each file stays the same cycle's.
    kinds=("${rounds[@]}")
    for cycle in $(seq "$max_cycles"); do
        if [ "$cycle" -gt "$min_cycles" ]; then
            wanted=" "
            for goal in "${cpu_goals[@]}"; do
                read -r value baseline condition <<<"$goal"
                [ "$(paired_verdict "$work/cpu-$value" "$work/cpu-$baseline" "$condition")" = undecided ] \
                    && wanted+="$value $baseline "
            done
            still=()
            for kind in "${kinds[@]}"; do
                [[ $wanted == *" $kind "* ]] && still+=("$kind")
            done
            [ ${#still[@]} -gt 0 ] || break
            kinds=("${still[@]}")
        fi
        order=("${kinds[@]}")
        if [ $((cycle % 2)) = 0 ]; then
            order=()
            for ((i = ${#kinds[@]} - 1; i >= 0; --i)); do order+=("${kinds[i]}"); done
        fi
        for kind in "${order[@]}"; do run_round "$kind"; done
    done
    paired_figure "cpu during play" "$work/cpu-game" "$work/cpu-bare" "$cpu_unit" "r <= 1.3"
    paired_figure "cpu on the title screen with a sound server" "$work/cpu-title" "$work/cpu-bare" "$cpu_unit" "r <= 1.3"
    paired_figure "cpu during play without firing, with a sound server against none" \
        "$work/cpu-hands-off-server" "$work/cpu-hands-off-none" "$cpu_unit" "r <= 1.1"

    # For information, with no goal of its own, one pair each: while the space bar is held SDL's
    # PulseAudio thread wakes every few milliseconds to feed the device, which neither bare widget
    # does; the floor keeps a device open playing silence. The same play gives the cadence.
    play_game "$work/play-sound" "$play_seconds" fire
    "$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget_prompt_sound" --play "$play_seconds" >"$work/play-floor" 2>>"$work/bare.log"
    "$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget" --play "$play_seconds" >"$work/play-bare" 2>>"$work/bare.log"
    figure "cpu during play with sound (information)" "$(value_of "$work/play-sound" cpu_ms)" \
        "$(value_of "$work/play-bare" cpu_ms)" "ms per ${play_seconds} s" "1"
    figure "cpu with sound against the bare widget with text and sound (information)" "$(value_of "$work/play-sound" cpu_ms)" \
        "$(value_of "$work/play-floor" cpu_ms)" "ms per ${play_seconds} s" "1"
    figure "cadence mean" "$(value_of "$work/play-sound" tick_mean_ms)" 50 ms "v >= 49.5 && v <= 50.5"
    figure "cadence 99th percentile" "$(value_of "$work/play-sound" tick_p99_ms)" 50 ms "v <= 60"

    # Game overs: the game's own dialogs, answered after a look, and the ticks after them.
    "$bin/kestrune_bench_launch" "$bin/kestrune_bench_game" --dialogs 3 >"$work/dialogs" 2>>"$work/game.log" &
    game_pid=$!
    id=$(kestrune_wait_window '^Kestrune$' 20) || no_window
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key Return
    wait "$game_pid" || { echo "the game failed during the game overs" >&2; cat "$work/game.log" >&2; exit 1; }
    game_pid=
    figure "cadence after a dialog, shortest interval" "$(value_of "$work/dialogs" after_dialog_min_ms)" 50 ms "v >= 25"

    # Start: from the launch to the first paint, the game, the bare widget and the floor of what the
    # game cannot leave out (the bare widget with a line of text like the title's prompt and SDL2's
    # audio) one after the other, the order reversed every other time.
    starts=(game bare floor)
    declare -A start_program=([game]=kestrune_bench_game [bare]=kestrune_bench_bare_widget
        [floor]=kestrune_bench_bare_widget_prompt_sound)
    for kind in "${starts[@]}"; do : >"$work/start-$kind"; done
    for run in $(seq "$start_runs"); do
        if [ $((run % 2)) = 1 ]; then order=(game bare floor); else order=(floor bare game); fi
        for kind in "${order[@]}"; do
            "$bin/kestrune_bench_launch" "$bin/${start_program[$kind]}" --start >"$work/out" 2>>"$work/start.log"
            value_of "$work/out" first_paint_ms >>"$work/start-$kind"
        done
    done
    paired_figure "start against the bare widget with text and sound" "$work/start-game" "$work/start-floor" ms "r <= 1.1"
    figure "peak memory during play against the bare widget with text and sound" "$(value_of "$work/play-sound" peak_rss_kb)" \
        "$(value_of "$work/play-floor" peak_rss_kb)" kB "r <= 1.1"
    paired_figure "start against the bare widget (information)" "$work/start-game" "$work/start-bare" ms "1"
    figure "peak memory during play against the bare widget (information)" "$(value_of "$work/play-sound" peak_rss_kb)" \
        "$(value_of "$work/play-bare" peak_rss_kb)" kB "1"
fi

# The whole machine: the program, the X server and the sound server's processes, their CPU over
# the same window of play (% of one core). Held fire against the floor (the bare widget with
# text and an open SDL device), and play without firing against the bare widget.
# machine_cpu game-fire|game-hands-off|floor|bare: one round's share.
machine_cpu() {
    local kind=$1 pid id from to before after
    case $kind in
    game-*) "$bin/kestrune_bench_launch" "$bin/kestrune_bench_game" --play $((machine_seconds + 5)) >/dev/null 2>>"$work/game.log" & ;;
    floor) "$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget_prompt_sound" --play $((machine_seconds + 5)) >/dev/null 2>>"$work/bare.log" & ;;
    bare) "$bin/kestrune_bench_launch" "$bin/kestrune_bench_bare_widget" --play $((machine_seconds + 5)) >/dev/null 2>>"$work/bare.log" & ;;
    esac
    pid=$!
    game_pid=$pid
    if [[ $kind == game-* ]]; then
        id=$(kestrune_wait_window '^Kestrune$' 20) || no_window
        xdotool windowfocus --sync "$id" 2>/dev/null || true
        xdotool key Return
        [ "$kind" = game-hands-off ] || xdotool keydown space
    fi
    sleep 2 # past the start, and the device open
    # shellcheck disable=SC2086 # lists of pids
    before=$(figures cpu-ticks "$pid" "$KESTRUNE_XVFB_PID" $BENCH_SERVER_PIDS)
    from=$(date +%s%N)
    sleep "$machine_seconds"
    # shellcheck disable=SC2086
    after=$(figures cpu-ticks "$pid" "$KESTRUNE_XVFB_PID" $BENCH_SERVER_PIDS)
    to=$(date +%s%N)
    xdotool keyup space 2>/dev/null || true
    wait "$pid" || { echo "$kind failed" >&2; exit 1; }
    game_pid=
    figures cpu-share "$before" "$after" "$((to - from))/1000000000"
}

# whole_machine ROUTE: paired rounds of each, the order alternating.
whole_machine() {
    local route=$1 pair kind order
    # The keeper of the sink is the recordings' and would add its own wakeups to the server's.
    bench_stop_keeper
    for kind in game-fire floor game-hands-off bare; do : >"$work/machine-$route-$kind"; done
    for pair in $(seq "$machine_pairs"); do
        order=(game-fire floor game-hands-off bare)
        [ $((pair % 2)) = 1 ] || order=(floor game-fire bare game-hands-off)
        for kind in "${order[@]}"; do machine_cpu "$kind" >>"$work/machine-$route-$kind"; done
    done
    paired_figure "whole machine in held fire through $route against the floor with an open device (information)" \
        "$work/machine-$route-game-fire" "$work/machine-$route-floor" "% of a core" "1"
    paired_figure "whole machine in play without firing through $route against the bare widget" \
        "$work/machine-$route-game-hands-off" "$work/machine-$route-bare" "% of a core" "r <= 1.3"
    bench_keep_sink_running
}

# sound_heard ROUTE GOAL: what the null sink's monitor heard, timed against each request: the
# game's player and the bare SDL program one after the other, and the game's held fire.
sound_heard() {
    local route=$1 goal=$2 heard=$work/sound-$1
    rm -f "$work/monitor"
    mkfifo "$work/monitor"
    "$bin/kestrune_bench_sound_latency" "$bin/shoot.wav" "game=$work/requests-game" "bare=$work/requests-bare" \
        <"$work/monitor" >"$heard" &
    analyser_pid=$!
    parec --latency-msec=5 -d cap.monitor --format=s16le --rate=22050 --channels=1 --raw >"$work/monitor" &
    recorder_pid=$!
    sleep 2 # the recorder's first second or so is lost
    "$bin/kestrune_bench_sound_game" "$bin/shoot.wav" "$sound_requests" >"$work/requests-game" 2>>"$work/sound.log"
    "$bin/kestrune_bench_bare_sdl" "$bin/shoot.wav" "$sound_requests" >"$work/requests-bare" 2>>"$work/sound.log"
    sleep 0.5
    kill -INT "$recorder_pid"
    wait "$recorder_pid" 2>/dev/null || true
    recorder_pid=
    wait "$analyser_pid" || { echo "the sound recording failed" >&2; cat "$heard" "$work/sound.log" >&2; exit 1; }
    analyser_pid=
    figure "sound through $route" "$(value_of "$heard" game_request_ms)" "$(value_of "$heard" bare_request_ms)" ms "$goal"
    figure "sound within held fire through $route (information)" "$(value_of "$heard" game_held_ms)" \
        "$(value_of "$heard" bare_request_ms)" ms "1"
    figure "held fire's restarts out of 50 +- 2 ms through $route, against all" "$(value_of "$heard" game_held_intervals_out)" \
        "$(value_of "$heard" game_held_intervals)" intervals "v <= 0"
    figure "first sound after a silence through $route" "$(value_of "$heard" game_request_after_silence_ms)" \
        "$(value_of "$heard" bare_request_ms)" ms "v < 100"
}

# Through the session's PulseAudio server, then, where PipeWire is installed, through its
# PulseAudio server and SDL's own PipeWire driver (the player's SDL_AUDIODRIVER wins in the game
# as it does here); KESTRUNE_BENCH_PIPEWIRE=0 leaves PipeWire out.
whole_machine pulseaudio
sound_heard pulseaudio "r <= 1.2"
if [ "${KESTRUNE_BENCH_PIPEWIRE:-1}" = 0 ]; then
    echo "PipeWire's routes left out, as KESTRUNE_BENCH_PIPEWIRE=0 asks"
elif command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null && command -v wireplumber >/dev/null \
    && command -v dbus-run-session >/dev/null; then
    bench_stop_sound
    bench_start_pipewire "$work/pipewire"
    for route in pipewire-pulse pipewire; do
        if [ "$route" = pipewire ]; then export SDL_AUDIODRIVER=pipewire; else export SDL_AUDIODRIVER=pulseaudio; fi
        whole_machine "$route"
        sound_heard "$route" "r <= 1.4"
    done
else
    echo "PipeWire (pipewire, pipewire-pulse, wireplumber, dbus-run-session) is not installed: its figures are left out"
fi

took=$(($(date +%s) - began))
echo "measured in $((took / 60)) min $((took % 60)) s, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
figures summary "$record"
