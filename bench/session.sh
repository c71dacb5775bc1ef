# shellcheck shell=bash
# Sourced by run_figures.sh: a private X server and a private PulseAudio server with a null
# sink, so that the game and its baselines run as on a desktop and nothing of the machine's
# own desktop comes into the figures. Needs xvfb, x11-utils, pulseaudio, pulseaudio-utils.

# The private X server and the window helpers are the system tests' own.
. "$(dirname "${BASH_SOURCE[0]}")/../tests/system/xsession.sh"

# The server's runtime directory (mode 700, as PulseAudio insists) and home are our own.
bench_start_pulseaudio() {
    local work=$1
    export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    mkdir -p "$HOME"
    unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE
    pulseaudio -D --exit-idle-time=-1 -n \
        --load="module-null-sink sink_name=cap" --load=module-native-protocol-unix \
        2>"$work/pulse.log" || { echo "pulseaudio did not start" >&2; return 1; }
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    BENCH_PULSE_PID=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) || { echo "pulseaudio left no pid file" >&2; return 1; }
    pactl set-default-sink cap
    # Silence keeps the sink running, so its monitor is one continuous timeline. With a short
    # latency the sink renders a little at a time, as a desktop's does; with the default two
    # seconds it renders ahead and rewinds when a stream starts, and the monitor then hears
    # some of it twice.
    pacat --raw --format=s16le --rate=44100 --channels=1 --latency-msec=10 -d cap /dev/zero &
    BENCH_KEEPER_PID=$!
    export SDL_AUDIODRIVER=pulseaudio
}

bench_stop_session() {
    # The keeper goes first and wholly, or it says on stderr that the server went.
    if [ -n "${BENCH_KEEPER_PID:-}" ] && kill "$BENCH_KEEPER_PID" 2>/dev/null; then
        wait "$BENCH_KEEPER_PID" 2>/dev/null || true
    fi
    if [ -n "${BENCH_PULSE_PID:-}" ] && kill "$BENCH_PULSE_PID" 2>/dev/null; then
        # Not our child: wait by hand until it has let go of its files.
        for _ in $(seq 50); do
            kill -0 "$BENCH_PULSE_PID" 2>/dev/null || break
            sleep 0.1
        done
    fi
    kestrune_stop_xvfb
    wait 2>/dev/null || true
}
