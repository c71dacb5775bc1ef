#!/usr/bin/env bash
# The real program where it finds no display: one line of its own and status 1, whether no
# display is named, the one named does not answer, or the Wayland display asked for is not
# there. Asking for Wayland first where there is only X11 still opens the window on X11, and
# a WAYLAND_DISPLAY that nothing answers at (no such socket, a socket file left by a
# compositor that has gone, a socket that takes connections and never answers, a
# WAYLAND_SOCKET that is not open) gives one line of the game's own, not Qt's two, as it does.
# A runtime directory that is missing or not the player's is one line too.
# Usage: no_display.sh GAME
set -euo pipefail
game=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"

work=$(mktemp -d)
kestrune_begin_session "$work" none
listener=
end_listener_and_session() {
    if [ -n "$listener" ]; then
        kill "$listener" 2>/dev/null || true
    fi
    kestrune_end_session
}
trap end_listener_and_session EXIT
mkdir -m 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config"
# No server takes so high a number: -displayfd hands out the lowest free one.
silent=:64999
[ ! -e /tmp/.X11-unix/X64999 ] || kestrune_fail "something listens at $silent"

# $1 names the case; the rest is the environment, as env(1) takes it, then "--" and the
# game's arguments, if any.
expect_one_line() {
    local name=$1 status=0 environment=() arguments=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    [ $# -eq 0 ] || { shift; arguments=("$@"); }
    # The second env takes "-u NAME" too.
    timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" env "${environment[@]}" \
        "$game" "${arguments[@]}" >"$work/$name.out" 2>&1 || status=$?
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

# A socket file that nobody listens at any more, as a compositor that was killed leaves it.
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!\n"' "$work/runtime/kestrune-dead-0" ||
    kestrune_fail "could not make a socket file"
[ -S "$work/runtime/kestrune-dead-0" ] || kestrune_fail "no socket file left behind"

# A socket that takes connections and never answers, as a compositor stopped by SIGSTOP or
# hung does: the game asks for a round trip and gives up on it within its bound.
perl -MIO::Socket::UNIX -e '$s = IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 5) or die "$!\n"; sleep 600' \
    "$work/runtime/kestrune-silent-0" &
listener=$!
kestrune_wait_for 10 test -S "$work/runtime/kestrune-silent-0" || kestrune_fail "no listening socket"
expect_one_line "a Wayland display that never answers" WAYLAND_DISPLAY=kestrune-silent-0
expect_one_line "-platform wayland that never answers" WAYLAND_DISPLAY=kestrune-silent-0 -- -platform wayland
expect_one_line "no runtime directory" -u XDG_RUNTIME_DIR
expect_one_line "no runtime directory, Wayland named" -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-0

# Wayland first, by Qt's own choice or asked for, with no Wayland display answering: the window
# opens on X11, and what is printed is the one line that says so, apart from the line about
# sound (no sound device here, or a sound server not started for this test).
kestrune_start_xvfb
# Qt's own options reach Qt: each names a display that is not there, though X11 is.
expect_one_line "-display naming nothing" DISPLAY="$DISPLAY" -- -display "$silent"
expect_one_line "-platform wayland beside X11" DISPLAY="$DISPLAY" WAYLAND_DISPLAY=kestrune-nowhere -- -platform wayland
grep -q -- "-display \"$silent\"" "$work/-display naming nothing.out" || kestrune_fail "the line does not name -display $silent"

# $1 names the case, $2 is where the line says no Wayland display answers; the rest is the
# environment, then "--" and the game's arguments, if any.
expect_x11_window() {
    local name=$1 where=$2 id environment=() arguments=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    [ $# -eq 0 ] || { shift; arguments=("$@"); }
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE XDG_RUNTIME_DIR="$work/runtime" "${environment[@]}" \
        "$game" "${arguments[@]}" >"$work/out.log" 2>&1 &
    local game_pid=$!
    kestrune_watch_game "$game_pid"
    id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "$name: no window on X11"
    xdotool key --window "$id" Escape 2>/dev/null || true
    kestrune_expect_end "$game_pid" "$name: Escape on X11"
    local said
    said=$(grep -v '^Kestrune: no sound' "$work/out.log" || true)
    [ "$said" = "Kestrune: no Wayland display answers at $where; the window opens on X11" ] ||
        kestrune_fail "$name: not the game's one line: $(cat "$work/out.log")"
    echo "$name: $said"
}
expect_x11_window "Wayland asked for first" "\"$work/runtime/wayland-0\"" QT_QPA_PLATFORM="wayland;xcb"
expect_x11_window "no such Wayland socket" "\"$work/runtime/kestrune-nowhere\"" WAYLAND_DISPLAY=kestrune-nowhere
expect_x11_window "a dead Wayland socket" "\"$work/runtime/kestrune-dead-0\"" WAYLAND_DISPLAY=kestrune-dead-0
expect_x11_window "a dead Wayland socket by its path" "\"$work/runtime/kestrune-dead-0\"" \
    WAYLAND_DISPLAY="$work/runtime/kestrune-dead-0" QT_QPA_PLATFORM="wayland;xcb"
expect_x11_window "a Wayland session that has gone" "\"$work/runtime/wayland-0\"" XDG_SESSION_TYPE=wayland
expect_x11_window "a Wayland display that never answers" "\"$work/runtime/kestrune-silent-0\"" \
    WAYLAND_DISPLAY=kestrune-silent-0
# The player's own list, Wayland first: the game goes down it as Qt would.
expect_x11_window "-platform \"wayland;xcb\" never answering" "\"$work/runtime/kestrune-silent-0\"" \
    WAYLAND_DISPLAY=kestrune-silent-0 -- -platform "wayland;xcb"
expect_x11_window "-platform \"wayland;xcb\" with a dead socket" "\"$work/runtime/kestrune-dead-0\"" \
    WAYLAND_DISPLAY=kestrune-dead-0 -- -platform "wayland;xcb"
# A connection handed over in a descriptor that is not open.
expect_x11_window "WAYLAND_SOCKET not open" "WAYLAND_SOCKET=\"77\" (no connection open there)" \
    WAYLAND_SOCKET=77 WAYLAND_DISPLAY=kestrune-silent-0
expect_x11_window "WAYLAND_SOCKET not open, a Wayland session" "WAYLAND_SOCKET=\"77\" (no connection open there)" \
    WAYLAND_SOCKET=77 XDG_SESSION_TYPE=wayland

# Another user, with the runtime directory still root's (as after su): one line that says so,
# and the window. Only where this runs as root and the other user can reach the program.
if [ "$(id -u)" = 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$game" 2>/dev/null; then
    others=$(mktemp -d)
    chmod 755 "$others"
    mkdir -m 777 "$others/home"
    XDG_CONFIG_HOME="$others/home" XDG_DATA_HOME="$others/home" HOME="$others/home" XDG_RUNTIME_DIR="$others" \
        setpriv --reuid=65534 --regid=65534 --clear-groups "$game" >"$work/out.log" 2>&1 &
    game_pid=$!
    kestrune_watch_game "$game_pid"
    id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "another user: no window"
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key Escape
    kestrune_expect_end "$game_pid" "another user: Escape"
    said=$(grep -v '^Kestrune: no sound' "$work/out.log" || true)
    rm -rf "$others"
    [[ "$said" =~ ^Kestrune:\ XDG_RUNTIME_DIR\ \"$others\"\ belongs\ to\ uid\ 0,\ not\ to\ this\ user\ \(uid\ 65534\)\;\ using\ \"[^\"]*\"$ ]] ||
        kestrune_fail "another user: not the game's one line: $(cat "$work/out.log")"
    echo "another user: $said"
else
    echo "another user: not tried (not root, or the program is out of the other user's reach)"
fi
echo "no_display: one line and status 1 without a display; X11, and one line, when Wayland does not answer"
