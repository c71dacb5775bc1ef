#!/bin/bash
# Real sound through a private sound server into a null sink, as root with no desktop: either
# PulseAudio, or PipeWire with its PulseAudio server (pipewire-pulse) and its session manager
# (wireplumber), as GNOME and KDE run it on Debian 13 and later.
# First the game itself on its title screen: it must hold no playback stream on the server.
# Then the effects as holding Space and then a hit would play them, a silence in which the
# player must let its stream go, and one more shot, which must be heard soon after its
# request; the sink's recording is checked against the files and the moments of the requests.
# Then the server is stopped (SIGSTOP) while the player sounds: the player's program must
# still end. Last, the server is restarted while fire is held: the fire must sound on the new
# one.
# Leaves the recording as sound_playback-SERVER.raw in the current directory (raw s16le, mono,
# 22050 Hz) for a closer look.
# Usage: sound_playback.sh pulseaudio|pipewire GAME PLAY_SOUND_SEQUENCE ANALYSE_SOUND_RECORDING PLAY_SOUNDS ASSETS_DIR

set -u
server=$1
game=$2
player=$3
analyser=$4
sounds=$5
assets=$6

case $server in
    pulseaudio) needed="pulseaudio pactl parec pacat" ;;
    pipewire) needed="pipewire pipewire-pulse wireplumber dbus-run-session pactl parec pacat" ;;
    *) echo "unknown sound server: $server"; exit 2 ;;
esac
for command in $needed; do
    if ! command -v "$command" >/dev/null; then
        echo "$command is not installed: skipped"
        exit 77
    fi
done

work=$(mktemp -d)
server_pids=
bus_pid=
keeper_pid=
recorder_pid=
analyser_pid=
game_pid=
sequence_pid=
sounds_pid=

cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    [ -n "$sequence_pid" ] && kill "$sequence_pid" 2>/dev/null
    [ -n "$sounds_pid" ] && kill "$sounds_pid" 2>/dev/null
    [ -n "$recorder_pid" ] && kill -INT "$recorder_pid" 2>/dev/null
    [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null
    if [ -z "$server_pids" ] && [ -f "$XDG_RUNTIME_DIR/pulse/pid" ]; then
        server_pids=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
    fi
    server_pids="$server_pids $bus_pid"
    if [ -n "${server_pids// /}" ]; then
        # shellcheck disable=SC2086 # a list of pids
        kill -CONT $server_pids 2>/dev/null
        stop_server 2>/dev/null
    fi
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$work"/*-server.log; do
        [ -f "$log" ] && sed "s/^/$(basename "$log" -server.log): /" "$log" | grep -vE 'Failed to connect to session bus|module-(portal|jackdbus)|^[^:]*: [NI] ' | tail -n 40
    done
    [ -f "$work/pulse-debug.log" ] && grep -E '^[EW]: ' "$work/pulse-debug.log" | sed 's/^/pulseaudio: /'
    exit 1
}

# How many playback streams the server lists for process $1: those of its clients. (A stream
# through PulseAudio's protocol names its process itself, one of PipeWire's own only its client.)
streams_of() {
    local clients
    clients=$(pactl list clients | awk -v pid="$1" '
        /^Client #/ { id = substr($2, 2) }
        index($0, "application.process.id = \"" pid "\"") { printf " %s ", id }')
    pactl list sink-inputs | awk -v clients="$clients" '
        /^[ \t]*Client: / && index(clients, " " $2 " ") { count++ }
        END { print count + 0 }'
}

# A server of our own: its own runtime directory (mode 700, as PulseAudio insists) and
# home, so neither a desktop's server nor its settings come into it.
export XDG_RUNTIME_DIR=$work/runtime
export HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$HOME"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR

# start_pulseaudio: starts the private PulseAudio server and sets $server_pids to its pid.
start_pulseaudio() {
    # Its debug log says when a playback stream ran dry (an underrun), which the end reports.
    pulseaudio -D --exit-idle-time=-1 -n --log-level=debug --log-target="file:$work/pulse-debug.log" \
        --load="module-null-sink sink_name=cap" --load=module-native-protocol-unix \
        2>>"$work/pulseaudio-server.log" || fail "pulseaudio did not start"
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    server_pids=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) || fail "pulseaudio left no pid file"
}

# start_pipewire: starts PipeWire, its session manager and its PulseAudio server on the bus
# of $DBUS_SESSION_BUS_ADDRESS, with the null sink, and sets $server_pids to theirs.
start_pipewire() {
    server_pids=
    (unset DISPLAY WAYLAND_DISPLAY; exec pipewire) >>"$work/pipewire-server.log" 2>&1 &
    server_pids=$!
    for _ in $(seq 50); do
        [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || fail "pipewire did not open its socket"
    for daemon in wireplumber pipewire-pulse; do
        (unset DISPLAY WAYLAND_DISPLAY; exec "$daemon") >>"$work/$daemon-server.log" 2>&1 &
        server_pids="$server_pids $!"
    done
    # Not a client before its socket is there: PulseAudio's client library makes the server's
    # directory itself, and pipewire-pulse 1.6 then fails to ("File exists") and ends.
    for _ in $(seq 100); do
        [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break
        sleep 0.1
    done
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || fail "pipewire-pulse did not answer"
    pactl load-module module-null-sink sink_name=cap >/dev/null || fail "no null sink"
    # The sink is there once the session manager has seen it.
    for _ in $(seq 50); do
        pactl list short sinks | grep -q $'\tcap\t' && break
        sleep 0.1
    done
}

# stop_server: ends the servers of $server_pids and waits until they have gone (PulseAudio is
# not our child).
stop_server() {
    local pid
    # shellcheck disable=SC2086 # a list of pids
    kill $server_pids
    for pid in $server_pids; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    server_pids=
}

if [ "$server" = pulseaudio ]; then
    start_pulseaudio
else
    # No systemd, and a D-Bus session bus of our own, which Debian 12's wireplumber (0.4)
    # needs to start at all (later ones run without, and say so in their logs); the three find
    # each other through the runtime directory. The bus goes when its `sleep` is ended.
    dbus-run-session -- sh -c 'echo $$ >"$0.pid"; echo "$DBUS_SESSION_BUS_ADDRESS" >"$0"; exec sleep 600' "$work/bus" \
        >"$work/dbus-server.log" 2>&1 &
    for _ in $(seq 50); do
        [ -s "$work/bus" ] && break
        sleep 0.1
    done
    [ -s "$work/bus" ] || fail "dbus-run-session gave no bus"
    bus_pid=$(cat "$work/bus.pid")
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")
    start_pipewire
fi
echo "server: $(pactl info | sed -n 's/^Server Name: //p')"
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

# ---- The end just after a shot
# Through a sink that nobody paces yet (nothing records it), SDL's device thread wakes only when
# the server next asks for sound, up to a second later: the program must end at once all the
# same, and say nothing, as the server is well.
for run in 1 2 3 4 5; do
    "$sounds" "$assets/shoot.wav" >"$work/quick.out" 2>"$work/quick.err" || fail "the player's program failed"
    [ -s "$work/quick.err" ] && fail "ending just after a shot (run $run), the player said: $(cat "$work/quick.err")"
done
echo "ok:   ending just after a shot, five times, without a word"

# ---- The effects, recorded
# record_effects: plays and records the sequence once, prints the analysis, and sets $status
# to the analyser's and $player_dry to how often the player's stream ran dry while it was fed.
record_effects() {
    local log_from=1
    [ -f "$work/pulse-debug.log" ] && log_from=$(($(wc -l <"$work/pulse-debug.log") + 1))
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
    "$analyser" "$work/requests.txt" "$assets/shoot.wav" "$assets/explode.wav" "sound_playback-$server.raw" \
        <"$work/monitor" >"$work/analysis.txt" 2>&1 &
    analyser_pid=$!
    # The left channel alone, as the player plays both alike: Debian 12's PipeWire (0.3.65) mixes
    # the two into one 3 dB louder than either.
    parec --latency-msec=10 -d cap.monitor --format=s16le --rate=22050 --channels=1 --channel-map=front-left \
        >"$work/monitor" &
    recorder_pid=$!
    # The recorder loses its first second or so, more on a busy machine.
    for _ in $(seq 200); do
        grep -q '^recording$' "$work/analysis.txt" && break
        sleep 0.1
    done
    grep -q '^recording$' "$work/analysis.txt" || fail "the recorder recorded nothing"

    # Through PulseAudio, SDL's driver for it; through PipeWire, whichever SDL picks there.
    local driver=
    [ "$server" = pulseaudio ] && driver=pulseaudio
    coproc sequence {
        if [ -n "$driver" ]; then export SDL_AUDIODRIVER=$driver; else unset SDL_AUDIODRIVER; fi
        exec "$player" "$assets/shoot.wav" "$assets/explode.wav" "$work/requests.txt"
    }
    # shellcheck disable=SC2154 # coproc sets sequence_PID
    sequence_pid=$sequence_PID
    sequence_in=${sequence[1]}
    while read -r -u "${sequence[0]}" step; do
        case $step in
            driver\ *)
                echo "the player's SDL driver: ${step#driver }" ;;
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
    local dry_runs="0 0" silence_dry
    [ "$server" = pulseaudio ] && dry_runs=$(tail -n +"$log_from" "$work/pulse-debug.log" | awk '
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
# more; any other failure, or the same twice, fails the test. PipeWire keeps no such log, so
# there a failed run is tried once more in any case (a busy machine disturbed the explosion's
# recording once in about five runs of a root, never alone); twice fails the test, and the
# PulseAudio run, which can tell, stays as strict as before.
record_effects
if [ "$status" != 0 ] && { [ "$player_dry" != 0 ] || [ "$server" = pipewire ]; }; then
    if [ "$server" = pipewire ]; then
        echo "again: PipeWire keeps no log of streams that ran dry; recording the sequence once more"
    else
        echo "again: the player was not run in time, and its stream ran dry; recording the sequence once more"
    fi
    record_effects
fi
[ "$status" = 0 ] || exit "$status"

# ---- The server stops answering while the player sounds
# As a PulseAudio stopped with SIGSTOP: the player's stream is open, the explosion sounding,
# when the whole server stops. The program still ends, a second after it means to at most,
# with the player's one line for it if it had to leave its sound thread behind. Its hold is
# longer than the player waits for a callback before it takes the device for lost, so that the
# end finds the sound thread closing a device on a server that does not answer.
rm -f "$work/stopped.out" "$work/stopped.err"
hold=4000
"$sounds" --hold "$hold" "$assets/explode.wav" >"$work/stopped.out" 2>"$work/stopped.err" &
sounds_pid=$!
for _ in $(seq 100); do
    [ "$(streams_of "$sounds_pid")" = 1 ] && break
    kill -0 "$sounds_pid" 2>/dev/null || break
    sleep 0.05
done
[ "$(streams_of "$sounds_pid")" = 1 ] || fail "the player opened no stream to be stopped: $(cat "$work/stopped.err")"
# shellcheck disable=SC2086 # a list of pids
kill -STOP $server_pids
stopped_at=$(date +%s%N)
ended=
for _ in $(seq 200); do
    if ! kill -0 "$sounds_pid" 2>/dev/null; then
        ended=$(( ($(date +%s%N) - stopped_at) / 1000000 ))
        break
    fi
    sleep 0.05
done
# shellcheck disable=SC2086
kill -CONT $server_pids
wait "$sounds_pid"
sounds_status=$?
sounds_pid=
[ -n "$ended" ] || fail "the player's program never ended while the server was stopped"
# Its hold, and the second it gives the sound thread, with room for a busy machine.
[ "$ended" -lt $((hold + 1000 + 2000)) ] || fail "the player's program ended $ended ms after the server stopped"
[ "$sounds_status" = 0 ] && [ "$(cat "$work/stopped.out")" = "fallbacks 0" ] \
    || fail "the player's program failed (status $sounds_status): $(cat "$work/stopped.out" "$work/stopped.err")"
if [ -s "$work/stopped.err" ] && ! grep -qxE 'Kestrune: the sound device did not answer within [0-9]+ ms; ending without waiting for it' "$work/stopped.err"; then
    fail "the player said more than its one line: $(cat "$work/stopped.err")"
fi
[ "$(wc -l <"$work/stopped.err")" -le 1 ] || fail "the player said more than its one line: $(cat "$work/stopped.err")"
echo "ok:   with the server stopped, the player's program ended $ended ms later (it meant to after $hold ms)"
[ -s "$work/stopped.err" ] && echo "      and said: $(cat "$work/stopped.err")"

# ---- The server restarted while fire is held
# As a player who restarts the sound server to mend their sound (PulseAudio killed and started
# again, or PipeWire's services restarted): the stream on the old server is lost, and the
# player must open one on the new server while the fire goes on. Where SDL says nothing of the
# loss (SDL 2 through PipeWire's PulseAudio server, SDL 3 through PipeWire), the player takes a
# device whose callbacks have stopped for three seconds for lost: the wait allows for that.
"$sounds" --held 10000 "$assets/shoot.wav" >"$work/restart.out" 2>"$work/restart.err" &
sounds_pid=$!
for _ in $(seq 100); do
    [ "$(streams_of "$sounds_pid")" = 1 ] && break
    sleep 0.05
done
[ "$(streams_of "$sounds_pid")" = 1 ] || fail "the held fire opened no stream: $(cat "$work/restart.err")"
stop_server
if [ "$server" = pulseaudio ]; then start_pulseaudio; else start_pipewire; fi
pactl set-default-sink cap || fail "no null sink on the restarted server"
restarted_at=$(date +%s%N)
reopened=
for _ in $(seq 120); do
    if [ "$(streams_of "$sounds_pid")" = 1 ]; then
        reopened=$(( ($(date +%s%N) - restarted_at) / 1000000 ))
        break
    fi
    sleep 0.05
done
[ -n "$reopened" ] || fail "no stream of the held fire's on the restarted server"
wait "$sounds_pid"
sounds_status=$?
sounds_pid=
[ "$sounds_status" = 0 ] && [ "$(cat "$work/restart.out")" = "fallbacks 0" ] \
    || fail "the held fire's program failed (status $sounds_status): $(cat "$work/restart.out" "$work/restart.err")"
echo "ok:   with the server restarted, the held fire sounded on the new one ${reopened} ms later"
exit 0
