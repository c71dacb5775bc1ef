#!/usr/bin/env bash
# The real program on Qt's Wayland plugin inside a compositor nested in Xvfb: the title
# screen, a click on each button of the title bar Qt draws (the window stays, normal and
# whole), play with keys, and the end on Escape and on the close button. Under weston, also
# the fall-back to X11 where Qt's Wayland plugin is missing.
# Usage: wayland_desktop.sh weston|mutter|kwin GAME [SCREENSHOT_DIR]
set -euo pipefail
compositor=$1
game=$2
shots=${3:-}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"
# shellcheck source=desktops.sh
. "$here/desktops.sh"

work=$(mktemp -d)
kestrune_begin_desktop_session "$work"
kestrune_start_compositor "$compositor"
output=$KESTRUNE_OUTPUT_WINDOW

# Where the title is now; fails when it is not up whole.
title_at() {
    kestrune_wait_title "$output" "$work/$1.png" "${2:-10}" || kestrune_fail "$3"
}
pid=
alive() { kill -0 "$pid" 2>/dev/null || kestrune_fail "$1"; }

# Whether the client area is its whole 452 px tall, within 3 s: black on its last row, the
# frame Qt draws just below.
ends_at_452_now() {
    local shot=$work/whole.png
    kestrune_screenshot "$output" "$shot" &&
        [ "$(kestrune_pixel "$shot" $((left + 300)) $((top + 451)))" = 000000 ] &&
        [ "$(kestrune_pixel "$shot" $((left + 300)) $((top + 452)))" != 000000 ]
}
whole() { kestrune_wait_for 3 ends_at_452_now; }
# Starts the game and waits for its title screen; $left and $top are where its client area is.
start_game() {
    kestrune_start_game_on_wayland "$game"
    pid=$KESTRUNE_GAME_PID
    corner=$(title_at "$1" 30 "no title screen under $compositor")
    read -r left top <<<"$corner"
    whole || kestrune_fail "the client area under $compositor is not 452 px tall"
}
click_title_button() {
    read -r x y < <(kestrune_title_button "$1" "$left" "$top")
    kestrune_click "$x" "$y"
}
# Enter starts play, whose frames are what a maximised surface of the wrong size dies of.
start_play() {
    xdotool mousemove "$((left + 300))" "$((top + 200))"
    xdotool key Return
    kestrune_screenshot_until "$output" "$work/play.png" kestrune_play_is_up "$left" "$top" ||
        kestrune_fail "no play after Enter under $compositor ($(kestrune_describe_screen "$work/play.png" "$left" "$top"))"
    sleep 0.5
    alive "the game ended in play"
}

# A click on the title bar's button $1 is refused: the window stays up, the size it is, and
# play starts in it.
refused() {
    local button=$1
    start_game "before-$button"
    click_title_button "$button"
    sleep 1
    alive "the game ended after a click on $button"
    corner=$(title_at "after-$button" 10 "the title screen went after a click on $button")
    read -r left top <<<"$corner"
    whole || kestrune_fail "the client area is not 452 px tall after a click on $button"
    start_play
}
refused maximise
xdotool key Escape
kestrune_expect_end "$pid" Escape

# Keys reach the game: an arrow moves the ship.
refused minimise
kestrune_ship_at_start "$work/play.png" "$left" "$top" || kestrune_fail "the ship is not where play starts"
xdotool keydown Left
sleep 1
xdotool keyup Left
kestrune_screenshot "$output" "$work/moved.png"
kestrune_play_is_up "$work/moved.png" "$left" "$top" && ! kestrune_ship_at_start "$work/moved.png" "$left" "$top" || kestrune_fail "the left arrow did not move the ship"
if [ -n "$shots" ]; then
    xdotool keydown space
    sleep 0.5
    kestrune_screenshot "$output" "$shots/$compositor.png"
    xdotool keyup space
fi
xdotool key Escape
kestrune_expect_end "$pid" Escape

# The close button ends the program.
start_game before-close
click_title_button close
kestrune_expect_end "$pid" "its close button"

if [ "$compositor" = weston ]; then
    # Without Qt's Wayland plugin the game asks for Wayland first and gets X11: a copy of the
    # program whose qt.conf shows Qt a plug-in folder holding only the X11 plugin.
    plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
    mkdir -p "$work/no-wayland/plugins/platforms"
    cp "$game" "$work/no-wayland/"
    ln -s "$plugins/platforms/libqxcb.so" "$work/no-wayland/plugins/platforms/"
    printf '[Paths]\nPlugins=%s\n' "$work/no-wayland/plugins" >"$work/no-wayland/qt.conf"
    XDG_RUNTIME_DIR="$KESTRUNE_RUNTIME_DIR" WAYLAND_DISPLAY="$KESTRUNE_WAYLAND_DISPLAY" QT_QPA_PLATFORM="wayland;xcb" \
        "$work/no-wayland/$(basename "$game")" >>"$work/out.log" 2>&1 &
    pid=$!
    kestrune_watch_game "$pid"
    id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "no X11 window without the Wayland plugin"
    xdotool key --window "$id" Escape 2>/dev/null || true
    kestrune_expect_end "$pid" "Escape in the X11 fall-back"

    # A compositor stopped (SIGSTOP, as a hung one) still takes connections, and answers
    # nothing: the game gives up on it within its bound, and goes on as where there is none.
    kill -STOP "$KESTRUNE_DESKTOP_PID"
    status=0
    timeout 20 env -u DISPLAY XDG_RUNTIME_DIR="$KESTRUNE_RUNTIME_DIR" WAYLAND_DISPLAY="$KESTRUNE_WAYLAND_DISPLAY" \
        "$game" >"$work/stopped.log" 2>&1 || status=$?
    [ "$status" = 1 ] && [ "$(wc -l <"$work/stopped.log")" = 1 ] &&
        grep -q '^Kestrune: no display to open the window on (' "$work/stopped.log" ||
        { kill -CONT "$KESTRUNE_DESKTOP_PID"; kestrune_fail "a stopped compositor: status $status, $(cat "$work/stopped.log")"; }
    XDG_RUNTIME_DIR="$KESTRUNE_RUNTIME_DIR" WAYLAND_DISPLAY="$KESTRUNE_WAYLAND_DISPLAY" "$game" >"$work/stopped.log" 2>&1 &
    pid=$!
    kestrune_watch_game "$pid"
    id=$(kestrune_wait_window '^Kestrune$' 20) || { kill -CONT "$KESTRUNE_DESKTOP_PID"; kestrune_fail "a stopped compositor: no window on X11"; }
    xdotool key --window "$id" Escape 2>/dev/null || true
    kestrune_expect_end "$pid" "Escape on X11 beside a stopped compositor"
    kill -CONT "$KESTRUNE_DESKTOP_PID"
    grep -q "^Kestrune: no Wayland display answers at \"$KESTRUNE_RUNTIME_DIR/$KESTRUNE_WAYLAND_DISPLAY\"; the window opens on X11$" \
        "$work/stopped.log" || kestrune_fail "a stopped compositor: not the game's line: $(cat "$work/stopped.log")"
fi
echo "wayland_desktop: $compositor: title, every title-bar button, play, Escape and the close button as expected"
