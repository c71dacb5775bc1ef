#!/usr/bin/env bash
# The real program under Xvfb: the title screen, the start of play, a held key, and Escape.
# Usage: window_play.sh GAME [SCREENSHOT_DIR]
set -euo pipefail
game=$1
shots=${2:-}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/xsession.sh"

kestrune_begin_session
export XDG_CONFIG_HOME="$work/config"

"$game" >"$work/out.log" 2>&1 &
pid=$!
id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "no Kestrune window"

# A fixed 695 x 452 client area, centred on the 1280 x 1024 screen.
info=$(xwininfo -id "$id")
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
[ "$width" = 695 ] && [ "$height" = 452 ] || kestrune_fail "client area is ${width}x${height}"
[ $((left - 292)) -ge -2 ] && [ $((left - 292)) -le 2 ] || kestrune_fail "window not centred across: left $left"
[ $((top - 286)) -ge -2 ] && [ $((top - 286)) -le 2 ] || kestrune_fail "window not centred down: top $top"

# Takes screenshots into $1 until the command $2 accepts one, for up to 10 s.
screenshot_until() {
    local tries
    for tries in $(seq 40); do
        kestrune_screenshot "$id" "$1"
        "$2" "$1" && return 0
        sleep 0.25
    done
    return 1
}

title_is_up() {
    [ "$(kestrune_pixel "$1" 10 10)" = 000000 ] &&
        [ "$(kestrune_count_colour "$1" 160x60+188+126 '#FF0000')" -gt 500 ] &&   # red title letters
        [ "$(kestrune_count_colour "$1" 137x16+220+310 '#FFFFFF')" -gt 30 ]        # the prompt's letters
}
screenshot_until "$work/title.png" title_is_up || kestrune_fail "no title screen: black ground, red letters, white prompt"

# An arrow key leaves the title up; Enter starts play.
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key --window "$id" Left
sleep 0.3
kestrune_screenshot "$id" "$work/still-title.png"
[ "$(kestrune_count_differing "$work/title.png" "$work/still-title.png")" = 0 ] || kestrune_fail "an arrow key changed the title screen"
xdotool keyup --window "$id" Left
xdotool key --window "$id" Return
playing() {
    [ "$(kestrune_count_colour "$1" 160x60+188+126 '#FF0000')" -lt 50 ] &&       # the title is gone
        [ "$(kestrune_count_colour "$1" 120x40+0+0 '#FFFFFF')" -gt 100 ] &&       # score and lives lines
        [ "$(kestrune_count_lit "$1" 64x78+316+374)" -gt 2000 ]                   # the ship at the bottom
}
screenshot_until "$work/play.png" playing || kestrune_fail "no play after Enter: title gone, text lines, ship"

# The space bar held on the keyboard itself, past the start of the server's repeats: the shot
# stays above the ship while the key is down, and flies off once it comes up.
xdotool keydown space
sleep 1.2
shot_held() { [ "$(kestrune_count_lit "$1" 32x32+332+342)" -gt 100 ]; }
screenshot_until "$work/held.png" shot_held || kestrune_fail "no shot above the ship while the space bar is held"
xdotool keyup space
shot_gone() { [ "$(kestrune_count_lit "$1" 32x32+332+342)" -lt 40 ]; }
screenshot_until "$work/released.png" shot_gone || kestrune_fail "the shot stayed at the ship after the space bar came up"

if [ -n "$shots" ]; then
    # A moment of play for the README: fire and move a little.
    xdotool keydown --window "$id" space
    xdotool keydown --window "$id" Left
    sleep 0.45
    xdotool keyup --window "$id" Left
    sleep 0.4
    kestrune_screenshot "$id" "$shots/play.png"
    xdotool keyup --window "$id" space
    cp "$work/title.png" "$shots/title.png"
fi

# Escape ends the program at once.
# The window may be gone before the key's release reaches it.
xdotool key --window "$id" Escape 2>/dev/null || true
kestrune_expect_end Escape 3
echo "window_play: title, play and Escape as expected"
