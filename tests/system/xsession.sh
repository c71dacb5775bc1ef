# Sourced by the tests of the real window: a private X server, and helpers to find and
# look at windows. Needs xvfb, xdotool, x11-utils and imagemagick.

# $1, if given, is the screen as Xvfb takes it (WxHxDEPTH); 1280 x 1024 in 24-bit colour else.
kestrune_start_xvfb() {
    local screen=${1:-1280x1024x24}
    # Xvfb picks a free display itself and names it, so tests running side by side never
    # share a server.
    local numberfile
    numberfile=$(mktemp)
    # -noreset: without it the server resets whenever its last client leaves, and a program
    # connecting just then is refused.
    Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
    KESTRUNE_XVFB_PID=$!
    local tries
    for tries in $(seq 100); do
        if [ -s "$numberfile" ] && grep -q '^[0-9][0-9]*$' "$numberfile"; then
            export DISPLAY=":$(cat "$numberfile")"
            rm -f "$numberfile"
            xdpyinfo >/dev/null 2>&1 && return 0
            break
        fi
        kill -0 "$KESTRUNE_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$numberfile"
    echo "could not start Xvfb" >&2
    return 1
}

# These run on exit, where the tests' set -e still holds: a step that fails (a kill of what
# has ended already) would skip every one after it, and leave the server running.
kestrune_stop_xvfb() {
    if [ -n "${KESTRUNE_XVFB_PID:-}" ]; then
        kill "$KESTRUNE_XVFB_PID" 2>/dev/null || true
        wait "$KESTRUNE_XVFB_PID" 2>/dev/null || true
        KESTRUNE_XVFB_PID=
    fi
}

# For a test script: a scratch directory in $work, a private X server, and on exit the game
# (whose process id the script keeps in $pid), the server and the scratch directory gone.
# $1, if given, is the server's screen, as kestrune_start_xvfb takes it.
kestrune_begin_session() {
    work=$(mktemp -d)
    pid=
    trap 'kestrune_end_session' EXIT
    kestrune_start_xvfb "$@"
}

kestrune_end_session() {
    if [ -n "${pid:-}" ]; then
        kill "$pid" 2>/dev/null || true
    fi
    kestrune_stop_xvfb
    rm -rf "$work"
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

# Waits up to $2 seconds (default 10) for the command $1 to succeed.
kestrune_wait_for() {
    local check=$1 seconds=${2:-10} tries
    for tries in $(seq $((seconds * 10))); do
        eval "$check" && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to $2 seconds (default 10) for the game ($pid) to end with status 0; $1 says
# what should have ended it.
kestrune_expect_end() {
    local cause=$1 seconds=${2:-10} status=0
    kestrune_wait_for "! kill -0 $pid 2>/dev/null" "$seconds" || kestrune_fail "the game went on after $cause"
    wait "$pid" || status=$?
    pid=
    [ "$status" = 0 ] || kestrune_fail "exit status $status after $cause"
}

kestrune_screenshot() { import -window "$1" -depth 8 "$2"; }

# How many pixels differ between the images $1 and $2 (the first word of compare's answer:
# ImageMagick 6.9 and 7.1.1 print the count alone, 7.1.2 adds the fraction in brackets,
# "1 (0.0025)"). compare looks for the smaller of two sizes inside the larger, so two sizes
# are said to differ first. Where they cannot be compared, the first word of compare's message.
kestrune_count_differing() {
    local first second
    first=$(identify -format '%wx%h' "$1") && second=$(identify -format '%wx%h' "$2") || return 1
    [ "$first" = "$second" ] || { echo "sizes $first and $second"; return; }
    compare -metric AE "$1" "$2" null: 2>&1 | awk '{ print $1; exit }'
}

# The colour of one pixel of an image, as six hex digits.
kestrune_pixel() {
    convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}

# Pixels of the colour $3 inside the area $2 (WxH+X+Y) of the image $1.
kestrune_count_colour() {
    local n
    n=$(convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" -format '%[fx:mean*w*h]' info:)
    echo "${n%.*}"
}

# Pixels that are not black inside the area $2 of the image $1.
kestrune_count_lit() {
    local n
    n=$(convert "$1" -crop "$2" +repage -fill white +opaque '#000000' -colorspace gray -format '%[fx:mean*w*h]' info:)
    echo "${n%.*}"
}

# Starts the game $1, its output added to the file $2, and plays until the game is lost,
# sweeping the ship along the bottom into the enemy's fire. Leaves its process id in $pid.
kestrune_play_to_game_over() {
    local game=$1 log=$2
    "$game" >>"$log" 2>&1 &
    pid=$!
    local id
    id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "no Kestrune window"
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key --window "$id" Return
    local direction=Right started=$SECONDS
    while ! xdotool search --onlyvisible --name '^You Lose!$' >/dev/null 2>&1; do
        [ $((SECONDS - started)) -lt 240 ] || kestrune_fail "no game over within 240 s"
        xdotool keydown --window "$id" "$direction" 2>/dev/null || true
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            xdotool search --onlyvisible --name '^You Lose!$' >/dev/null 2>&1 && break
            sleep 0.3
        done
        xdotool keyup --window "$id" "$direction" 2>/dev/null || true
        [ "$direction" = Right ] && direction=Left || direction=Right
    done
    echo "lost after $((SECONDS - started)) s"
}

kestrune_fail() {
    echo "FAIL: $*" >&2
    # What the game said and whether it still runs, so that a rare failure can be read later.
    if [ -n "${pid:-}" ]; then
        if kill -0 "$pid" 2>/dev/null; then
            echo "the game (process $pid) is still running" >&2
        else
            echo "the game (process $pid) has ended" >&2
        fi
    fi
    if [ -n "${work:-}" ] && [ -s "$work/out.log" ]; then
        echo "its output, last lines:" >&2
        tail -n 30 "$work/out.log" >&2
    fi
    exit 1
}
