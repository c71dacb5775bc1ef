# Sourced by run_figures.sh: a private X server and a private PulseAudio server with a null
# sink, so that the game and its baselines run as on a desktop and nothing of the machine's
# own desktop comes into the figures. Needs xvfb, x11-utils, pulseaudio, pulseaudio-utils.

bench_start_xvfb() {
    local display tries
    for display in $(seq 150 199); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        BENCH_XVFB_PID=$!
        export DISPLAY=":$display"
        for tries in $(seq 50); do
            xdpyinfo >/dev/null 2>&1 && return 0
            kill -0 "$BENCH_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
    done
    echo "could not start Xvfb" >&2
    return 1
}

# The server's runtime directory (mode 700, as PulseAudio insists) and home are our own.
bench_start_pulseaudio() {
    local work=$1 tries
    export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    mkdir -p "$HOME"
    unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE
    pulseaudio -D --exit-idle-time=-1 -n \
        --load="module-null-sink sink_name=cap" --load=module-native-protocol-unix \
        2>"$work/pulse.log" || { echo "pulseaudio did not start" >&2; return 1; }
    for tries in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    BENCH_PULSE_PID=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null) || { echo "pulseaudio left no pid file" >&2; return 1; }
    pactl set-default-sink cap
    # Silence keeps the sink running, so its monitor is one continuous timeline.
    pacat --raw --format=s16le --rate=44100 --channels=1 -d cap /dev/zero &
    BENCH_KEEPER_PID=$!
    export SDL_AUDIODRIVER=pulseaudio
}

bench_stop_session() {
    [ -n "${BENCH_KEEPER_PID:-}" ] && kill "$BENCH_KEEPER_PID" 2>/dev/null
    if [ -n "${BENCH_PULSE_PID:-}" ] && kill "$BENCH_PULSE_PID" 2>/dev/null; then
        # Not our child: wait by hand until it has let go of its files.
        for _ in $(seq 50); do
            kill -0 "$BENCH_PULSE_PID" 2>/dev/null || break
            sleep 0.1
        done
    fi
    [ -n "${BENCH_XVFB_PID:-}" ] && kill "$BENCH_XVFB_PID" 2>/dev/null
    wait 2>/dev/null || true
}

# Waits up to $1 seconds for the visible window named Kestrune; prints its id.
bench_wait_window() {
    local seconds=$1 id tries
    for tries in $(seq $((seconds * 20))); do
        id=$(xdotool search --onlyvisible --name '^Kestrune$' 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# The value of key $2 in the "key value" output file $1.
bench_value() { awk -v key="$2" '$1 == key { print $2; exit }' "$1"; }

# The median of the numbers on standard input.
bench_median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
