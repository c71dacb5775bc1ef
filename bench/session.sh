# shellcheck shell=bash
# Sourced by the bench's scripts: a private X server and a private sound server with a null
# sink, so that the game and its baselines run as on a desktop and nothing of the machine's
# own desktop comes into the figures. Needs xvfb, x11-utils, pulseaudio, pulseaudio-utils;
# for PipeWire also pipewire, pipewire-pulse, wireplumber and dbus.

# The private X server and the window helpers are the system tests' own.
. "$(dirname "${BASH_SOURCE[0]}")/../tests/system/xsession.sh"

# A sound server of our own, with its runtime directory (mode 700, as PulseAudio insists) and
# home; BENCH_SERVER_PIDS are its processes, for their CPU time.
bench_sound_home() {
    local work=$1
    export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    mkdir -p "$HOME"
    unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
}

# Silence keeps the sink running, so its monitor is one continuous timeline. With a short
# latency the sink renders a little at a time, as a desktop's does; with the default two
# seconds it renders ahead and rewinds when a stream starts, and the monitor then hears some
# of it twice.
bench_keep_sink_running() {
    pactl set-default-sink cap || { echo "no null sink" >&2; return 1; }
    pacat --raw --format=s16le --rate=44100 --channels=1 --latency-msec=10 -d cap /dev/zero &
    BENCH_KEEPER_PID=$!
    # The whole machine's rounds stop the keeper at once after a switch of servers starts it.
    kestrune_wait_exec "$BENCH_KEEPER_PID"
}

bench_start_pulseaudio() {
    local work=$1
    bench_sound_home "$work"
    pulseaudio -D --exit-idle-time=-1 -n \
        --load="module-null-sink sink_name=cap" --load=module-native-protocol-unix \
        2>"$work/pulse.log" || { echo "pulseaudio did not start" >&2; return 1; }
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    BENCH_SERVER_PIDS=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) || { echo "pulseaudio left no pid file" >&2; return 1; }
    bench_keep_sink_running
    export SDL_AUDIODRIVER=pulseaudio
}

# PipeWire with its session manager and its PulseAudio server, as Debian 13's desktops run
# it, on a D-Bus session bus of our own (Debian 12's wireplumber 0.4 needs one to start at all).
# SDL_AUDIODRIVER is left to the caller: pulseaudio goes through pipewire-pulse, pipewire
# straight to PipeWire.
bench_start_pipewire() {
    local work=$1 bus daemon
    bench_sound_home "$work"
    # The bus goes when its `sleep` is ended, which goes last.
    dbus-run-session -- sh -c 'echo $$ >"$0.pid"; echo "$DBUS_SESSION_BUS_ADDRESS" >"$0"; exec sleep 100000' "$work/bus" \
        >"$work/dbus.log" 2>&1 &
    BENCH_BUS_RUNNER_PID=$!
    for _ in $(seq 50); do
        [ -s "$work/bus" ] && break
        sleep 0.1
    done
    bus=$(cat "$work/bus" 2>/dev/null) || { echo "dbus-run-session gave no bus" >&2; return 1; }
    export DBUS_SESSION_BUS_ADDRESS=$bus
    (unset DISPLAY WAYLAND_DISPLAY; exec pipewire) >"$work/pipewire.log" 2>&1 &
    BENCH_SERVER_PIDS=$!
    for _ in $(seq 50); do
        [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || { echo "pipewire did not open its socket" >&2; return 1; }
    for daemon in wireplumber pipewire-pulse; do
        (unset DISPLAY WAYLAND_DISPLAY; exec "$daemon") >"$work/$daemon.log" 2>&1 &
        BENCH_SERVER_PIDS+=" $!"
    done
    BENCH_BUS_PID=$(cat "$work/bus.pid")
    # No client before the socket is there: libpulse would make the server's directory itself.
    for _ in $(seq 100); do
        [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl load-module module-null-sink sink_name=cap >/dev/null || { echo "no null sink" >&2; return 1; }
    for _ in $(seq 50); do
        pactl list short sinks | grep -q $'\tcap\t' && break
        sleep 0.1
    done
    bench_keep_sink_running
}

bench_stop_keeper() {
    if [ -n "${BENCH_KEEPER_PID:-}" ] && kill "$BENCH_KEEPER_PID" 2>/dev/null; then
        wait "$BENCH_KEEPER_PID" 2>/dev/null || true
    fi
    BENCH_KEEPER_PID=
}

# Ends the keeper and the server's processes (not all of them our children).
bench_stop_sound() {
    local pid
    # The keeper goes first and wholly, or it says on stderr that the server went.
    bench_stop_keeper
    for pid in ${BENCH_SERVER_PIDS:-}; do
        kill "$pid" 2>/dev/null || continue
        # A child of ours is waited for; PulseAudio's daemon is not one, and is watched until
        # it has let go of its files. (Not a bare `wait`: the X server is a child too.)
        wait "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    BENCH_SERVER_PIDS=
    if [ -n "${BENCH_BUS_PID:-}" ]; then
        kill "$BENCH_BUS_PID" 2>/dev/null || true
        wait "$BENCH_BUS_RUNNER_PID" 2>/dev/null || true
        BENCH_BUS_PID=
    fi
}

bench_stop_session() {
    bench_stop_sound
    kestrune_stop_xvfb
    wait 2>/dev/null || true
}
