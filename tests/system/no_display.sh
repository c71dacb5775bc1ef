#!/usr/bin/env bash
# The real program where it finds no display: one line of its own and status 1, whether no
# display is named, the one named does not answer, or the Wayland display asked for is not
# there. Asking for Wayland first where there is only X11 still opens the window on X11.
# Usage: no_display.sh GAME
set -euo pipefail
game=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/xsession.sh"

work=$(mktemp -d)
pid=
trap 'kestrune_end_session' EXIT
mkdir -m 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config"
# No server takes so high a number: -displayfd hands out the lowest free one.
silent=:64999
[ ! -e /tmp/.X11-unix/X64999 ] || kestrune_fail "something listens at $silent"

# $1 names the case; the rest is the environment, as env(1) takes it.
expect_one_line() {
    local name=$1 status=0
    shift
    timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" "$@" \
        "$game" >"$work/$name.out" 2>&1 || status=$?
    [ "$status" = 1 ] || kestrune_fail "$name: exit status $status, not 1: $(head -c 2000 "$work/$name.out")"
    [ "$(wc -l <"$work/$name.out")" = 1 ] || kestrune_fail "$name: not one line: $(head -c 2000 "$work/$name.out")"
    grep -q '^Kestrune: no display to open the window on (.*DISPLAY' "$work/$name.out" ||
        kestrune_fail "$name: not the game's own line: $(cat "$work/$name.out")"
    echo "$name: $(cat "$work/$name.out")"
}
expect_one_line "no display named"
expect_one_line "nothing at DISPLAY" DISPLAY="$silent"
expect_one_line "no Wayland display" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=kestrune-nowhere
grep -q "DISPLAY=\"$silent\"" "$work/nothing at DISPLAY.out" || kestrune_fail "the line does not name DISPLAY=$silent"

# Wayland asked for first, with no Wayland display: the window opens on X11.
kestrune_start_xvfb
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM="wayland;xcb" XDG_RUNTIME_DIR="$work/runtime" "$game" >"$work/out.log" 2>&1 &
pid=$!
id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "no window on X11 after Wayland was asked for first"
xdotool key --window "$id" Escape 2>/dev/null || true
kestrune_expect_end "Escape on X11"
echo "no_display: one line and status 1 without a display; X11 when Wayland is not there"
