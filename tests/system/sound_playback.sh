#!/bin/bash
# Real sound through a private PulseAudio server into a null sink, as root with no desktop.
# First the game itself on its title screen: it must hold no playback stream on the server.
# Then the effects as holding Space and then a hit would play them, a silence in which the
# player must let its stream go, and one more shot, which must be heard soon after its
# request; the sink's recording is checked against the files and the moments of the requests.
# Leaves the recording as sound_playback.raw in the current directory (raw s16le, mono,
# 22050 Hz) for a closer look.
# Usage: sound_playback.sh GAME PLAY_SOUND_SEQUENCE ANALYSE_SOUND_RECORDING ASSETS_DIR

set -u
game=$1
player=$2
analyser=$3
assets=$4

if ! command -v pulseaudio >/dev/null; then
    echo "pulseaudio is not installed: skipped"
    exit 77
fi

work=$(mktemp -d)
server_pid=
keeper_pid=
recorder_pid=
analyser_pid=
game_pid=
sequence_pid=

cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    [ -n "$sequence_pid" ] && kill "$sequence_pid" 2>/dev/null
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
    [ -f "$work/pulse-debug.log" ] && grep -E '^[EW]: ' "$work/pulse-debug.log" | sed 's/^/pulseaudio: /'
    exit 1
}

# How many playback streams the server lists for process $1.
streams_of() {
    pactl list sink-inputs | grep -c "application.process.id = \"$1\""
}

# A server of our own: its own runtime directory (mode 700, as PulseAudio insists) and
# home, so neither a desktop's server nor its settings come into it.
export XDG_RUNTIME_DIR=$work/runtime
export HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$HOME"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE

# Its debug log says when a playback stream ran dry (an underrun), which the end reports.
pulseaudio -D --exit-idle-time=-1 -n --log-level=debug --log-target="file:$work/pulse-debug.log" \
    --load="module-null-sink sink_name=cap" --load=module-native-protocol-unix \
    2>"$work/pulse.log" || fail "pulseaudio did not start"
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
server_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) || fail "pulseaudio left no pid file"
pactl set-default-sink cap || fail "no null sink"

# ---- The game on its title screen
# It checks for a sound device as it starts, which the server sees as a client of the game's.
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" "$game" 2>"$work/game.log" &
game_pid=$!
for _ in $(seq 100); do
    pactl list clients | grep -q "application.process.id = \"$game_pid\"" && break
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended on its title screen: $(cat "$work/game.log")"
    sleep 0.1
done
pactl list clients | grep -q "application.process.id = \"$game_pid\"" || fail "the game never reached the sound server"
# A second and a half of the title screen, looked at every tenth of a second.
for _ in $(seq 15); do
    sleep 0.1
    [ "$(streams_of "$game_pid")" = 0 ] || fail "the game holds a playback stream on its title screen"
done
grep -E '^(Kestrune|ALSA)' "$work/game.log" && fail "the game complained on its title screen"
kill "$game_pid"
wait "$game_pid" 2>/dev/null
game_pid=
echo "ok:   no playback stream of the game's on its title screen"

# ---- The effects, recorded
# record_effects: plays and records the sequence once, prints the analysis, and sets $status
# to the analyser's and $player_dry to how often the player's stream ran dry while it was fed.
record_effects() {
    local log_from
    log_from=$(($(wc -l <"$work/pulse-debug.log") + 1))
    rm -f "$work/monitor" "$work/requests.txt"
    # Silence keeps the sink running, so the recording is one continuous timeline. The
    # recorder's short latency makes the sink render a little at a time, as a desktop's does;
    # with the default two seconds it renders ahead and rewinds when a stream starts, and the
    # recording then holds some of it twice. The silence itself is queued a quarter of a second
    # deep: a stream that runs dry makes the sink rewind too, and on a busy machine a shallow
    # one did.
    pacat --raw --format=s16le --rate=22050 --channels=1 --latency-msec=250 -d cap /dev/zero &
    keeper_pid=$!
    mkfifo "$work/monitor"
    "$analyser" "$work/requests.txt" "$assets/shoot.wav" "$assets/explode.wav" sound_playback.raw \
        <"$work/monitor" >"$work/analysis.txt" 2>&1 &
    analyser_pid=$!
    parec --latency-msec=10 -d cap.monitor --format=s16le --rate=22050 --channels=1 >"$work/monitor" &
    recorder_pid=$!
    # The recorder loses its first second or so, more on a busy machine.
    for _ in $(seq 200); do
        grep -q '^recording$' "$work/analysis.txt" && break
        sleep 0.1
    done
    grep -q '^recording$' "$work/analysis.txt" || fail "the recorder recorded nothing"

    coproc sequence { SDL_AUDIODRIVER=pulseaudio exec "$player" "$assets/shoot.wav" "$assets/explode.wav" "$work/requests.txt"; }
    sequence_pid=$sequence_PID
    sequence_in=${sequence[1]}
    while read -r -u "${sequence[0]}" step; do
        case $step in
            sounding)
                [ "$(streams_of "$sequence_pid")" = 1 ] \
                    || fail "the player has no playback stream on the server while it sounds" ;;
            silent)
                [ "$(streams_of "$sequence_pid")" = 0 ] \
                    || fail "the player still holds a playback stream after three seconds without a sound"
                echo "ok:   a playback stream while sounding, none after three seconds of silence"
                echo go >&"$sequence_in" ;;
        esac
    done
    wait "$sequence_pid" || fail "the player program failed"
    sequence_pid=
    sleep 0.5
    kill -INT "$recorder_pid"
    wait "$recorder_pid"
    recorder_pid=
    wait "$analyser_pid"
    status=$?
    analyser_pid=
    kill "$keeper_pid"
    wait "$keeper_pid" 2>/dev/null
    keeper_pid=
    cat "$work/analysis.txt"

    # Where a stream ran dry while it was still being fed, the server logs its underrun, and
    # then the end of it when data comes again. (Every stream runs dry once more as it closes,
    # with nothing after it.) SDL names the player's streams "Audio Stream"; "/dev/zero" is
    # the silence.
    local dry_runs silence_dry
    dry_runs=$(tail -n +"$log_from" "$work/pulse-debug.log" | awk '
        /underrun of \x27/ { split($0, name, "\x27"); dry = name[2] }
        /end of underrun/ && dry != "" { count[dry]++; dry = "" }
        /Freeing input/ { dry = "" }
        END { printf "%d %d", count["Audio Stream"], count["/dev/zero"] }')
    read -r player_dry silence_dry <<<"$dry_runs"
    echo "underruns while fed: the player's stream $player_dry, the recording's silence $silence_dry"
}

# The player keeps to a period of 11.6 ms, with a few milliseconds to spare; a virtual machine
# now and then stops it for longer (about one run in twenty-five here, busy or not), and its
# stream runs dry. A run whose checks fail for that, as the server's log shows, is tried once
# more; any other failure, or the same twice, fails the test.
record_effects
if [ "$status" != 0 ] && [ "$player_dry" != 0 ]; then
    echo "again: the player was not run in time, and its stream ran dry; recording the sequence once more"
    record_effects
fi
exit $status
