# shellcheck shell=bash
# Sourced by the tests of the real window: a private X server, a session that ends what it
# started, and helpers to find windows. Needs xvfb, xdotool, x11-utils and imagemagick.
# What it keeps between calls is its own, in KESTRUNE_SESSION_* and KESTRUNE_XVFB_PID; what
# it needs from a test comes in as arguments.

# The checks of the screen's pictures.
# shellcheck source=screen.sh
. "$(dirname "${BASH_SOURCE[0]}")/screen.sh"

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
    local tries display
    for tries in $(seq 100); do
        if [ -s "$numberfile" ] && grep -q '^[0-9][0-9]*$' "$numberfile"; then
            display=$(cat "$numberfile")
            export DISPLAY=":$display"
            rm -f "$numberfile"
            xdpyinfo >/dev/null 2>&1 && return 0
            break
        fi
        kill -0 "$KESTRUNE_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$numberfile"
    echo "could not start Xvfb after $tries tries" >&2
    return 1
}

# Waits, up to 5 s, until the child PID started with & runs its own program. Until it does it
# is a copy of this shell, and a signal sent to it then runs this shell's EXIT trap in the copy
# (in 1,996 of 2,000 tries of `sleep 100 & kill $!` with bash 5.2): a session's ending, which
# stops the X server and the sound servers under the script that goes on; or the signal is lost
# and the program lives on. So a child that may be signalled soon after its start is waited for.
kestrune_wait_exec() {
    local pid=$1 shell _
    shell=$(readlink "/proc/$$/exe")
    for _ in $(seq 50); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$shell" ] || return 0
        sleep 0.1
    done
    echo "process $pid did not start its program within 5 s" >&2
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

# A session for a test in the scratch directory $1, which the session removes at its end:
# the game named by kestrune_watch_game and the X server are ended on exit, and kestrune_fail
# shows the game's output from $1/out.log. $2 is the server's screen as kestrune_start_xvfb
# takes it (WxHxDEPTH; 1280 x 1024 in 24-bit colour if not given), or "none" for no server.
kestrune_begin_session() {
    KESTRUNE_SESSION_WORK=$1
    KESTRUNE_SESSION_GAME=
    KESTRUNE_XVFB_PID=
    trap kestrune_end_session EXIT
    case "${2:-}" in
        none) ;;
        '') kestrune_start_xvfb ;;
        *) kestrune_start_xvfb "$2" ;;
    esac
}

# The game, by process id $1, is the session's: ended at its end and described by kestrune_fail.
kestrune_watch_game() { KESTRUNE_SESSION_GAME=$1; }

kestrune_end_session() {
    if [ -n "${KESTRUNE_SESSION_GAME:-}" ]; then
        kill "$KESTRUNE_SESSION_GAME" 2>/dev/null || true
    fi
    kestrune_stop_xvfb
    [ -z "${KESTRUNE_SESSION_WORK:-}" ] || rm -rf "$KESTRUNE_SESSION_WORK"
}

# Waits up to $2 seconds (default 10) for a visible window whose name matches $1; prints its id.
kestrune_wait_window() {
    local pattern=$1 seconds=${2:-10} id _
    for _ in $(seq $((seconds * 10))); do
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
    local pattern=$1 seconds=${2:-10} _
    for _ in $(seq $((seconds * 10))); do
        xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# Waits up to $1 seconds for the command $2 (with the arguments after it) to succeed: a
# command and its words as they stand, never a string to evaluate.
kestrune_wait_for() {
    local seconds=$1 _
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Whether the process $1 has ended.
kestrune_ended() { ! kill -0 "$1" 2>/dev/null; }

# Waits up to $3 seconds (default 10) for the game, process $1, to end with status 0; $2 says
# what should have ended it. The session then no longer watches it.
kestrune_expect_end() {
    local game=$1 cause=$2 seconds=${3:-10} status=0
    kestrune_wait_for "$seconds" kestrune_ended "$game" || kestrune_fail "the game went on after $cause"
    wait "$game" || status=$?
    [ "$game" != "${KESTRUNE_SESSION_GAME:-}" ] || KESTRUNE_SESSION_GAME=
    [ "$status" = 0 ] || kestrune_fail "exit status $status after $cause"
}

# Starts the game $1, its output added to the file $2, as the session's game, and plays until
# the game is lost, sweeping the ship along the bottom into the enemy's fire.
kestrune_play_to_game_over() {
    local game=$1 log=$2
    "$game" >>"$log" 2>&1 &
    kestrune_watch_game $!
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
    local game=${KESTRUNE_SESSION_GAME:-} log=${KESTRUNE_SESSION_WORK:-}/out.log
    if [ -n "$game" ]; then
        if kill -0 "$game" 2>/dev/null; then
            echo "the game (process $game) is still running" >&2
        else
            echo "the game (process $game) has ended" >&2
        fi
    fi
    if [ -n "${KESTRUNE_SESSION_WORK:-}" ] && [ -s "$log" ]; then
        echo "its output, last lines:" >&2
        tail -n 30 "$log" >&2
    fi
    exit 1
}
