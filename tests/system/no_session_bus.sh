#!/usr/bin/env bash
# The real program where no D-Bus session bus runs (a bare X session, a build machine): it opens
# its window and runs no other program, where libdbus would fork the game to run dbus-launch
# for a bus of the X display's, from a process whose other threads are starting Qt and SDL.
# Usage: no_session_bus.sh GAME
set -euo pipefail
game=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"
command -v strace >/dev/null || { echo "strace is not installed: skipped"; exit 77; }

work=$(mktemp -d)
kestrune_begin_session "$work"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
unset DBUS_SESSION_BUS_ADDRESS

# Every program started, by the game or any process it made, failed or not. (The leak check of
# a sanitizer build cannot run under strace; the other tests run it.)
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -e trace=execve -o "$work/execve.log" "$game" >"$work/out.log" 2>&1 &
pid=$!
kestrune_watch_game "$pid"
id=$(kestrune_wait_window '^Kestrune$' 30) || kestrune_fail "no window with no session bus"
sleep 1 # the sound thread starts SDL's audio meanwhile, which asks for the session bus too
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key Return space # play, and a shot's sound
sleep 0.5
xdotool key Escape
kestrune_expect_end "$pid" "Escape with no session bus"
[ "$(grep -c 'execve(' "$work/execve.log")" = 1 ] ||
    kestrune_fail "the game ran other programs: $(grep 'execve(' "$work/execve.log" | tail -n +2)"
! grep -v '^Kestrune: ' "$work/out.log" | grep -q . ||
    kestrune_fail "lines not the game's with no session bus: $(grep -v '^Kestrune: ' "$work/out.log")"
echo "no_session_bus: the window, play and the end, and no other program run"
