# Sourced by the tests of the real window: a private X server, and helpers to find and
# look at windows. Needs xvfb, xdotool, x11-utils and imagemagick.

kestrune_start_xvfb() {
    local display
    for display in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        KESTRUNE_XVFB_PID=$!
        export DISPLAY=":$display"
        local tries
        for tries in $(seq 50); do
            xdpyinfo >/dev/null 2>&1 && return 0
            kill -0 "$KESTRUNE_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
    done
    echo "could not start Xvfb" >&2
    return 1
}

kestrune_stop_xvfb() {
    [ -n "${KESTRUNE_XVFB_PID:-}" ] && kill "$KESTRUNE_XVFB_PID" 2>/dev/null
    wait "$KESTRUNE_XVFB_PID" 2>/dev/null || true
}

# Waits up to $2 seconds (default 10) for a visible window whose name matches $1; prints its id.
kestrune_wait_window() {
    local pattern=$1 seconds=${2:-10} id tries
    for tries in $(seq $((seconds * 10))); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits until no visible window matches $1.
kestrune_wait_window_gone() {
    local pattern=$1 seconds=${2:-10} tries
    for tries in $(seq $((seconds * 10))); do
        xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

kestrune_screenshot() { import -window "$1" -depth 8 "$2"; }

# The colour of one pixel of an image, as six hex digits.
kestrune_pixel() {
    convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}

kestrune_fail() {
    echo "FAIL: $*" >&2
    exit 1
}
