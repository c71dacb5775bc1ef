#!/usr/bin/env bash
# The real program under Xvfb: the title screen, the start of play, a held key, and Escape.
# Usage: window_play.sh GAME [SCREENSHOT_DIR]
set -euo pipefail
game=$1
shots=${2:-}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"

work=$(mktemp -d)
kestrune_begin_session "$work"
export XDG_CONFIG_HOME="$work/config"

"$game" >"$work/out.log" 2>&1 &
pid=$!
kestrune_watch_game "$pid"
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

kestrune_screenshot_until "$id" "$work/title.png" kestrune_title_is_up ||
    kestrune_fail "no title screen: black ground, red letters, white prompt ($(kestrune_describe_screen "$work/title.png"))"

# An arrow key leaves the title up; Enter starts play.
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key --window "$id" Left
sleep 0.3
kestrune_screenshot "$id" "$work/still-title.png"
[ "$(kestrune_count_differing "$work/title.png" "$work/still-title.png")" = 0 ] || kestrune_fail "an arrow key changed the title screen"
xdotool keyup --window "$id" Left
xdotool key --window "$id" Return
kestrune_screenshot_until "$id" "$work/play.png" kestrune_play_is_up ||
    kestrune_fail "no play after Enter: title gone, text lines, ship ($(kestrune_describe_screen "$work/play.png"))"
kestrune_ship_at_start "$work/play.png" || kestrune_fail "the ship is not where play starts"

# The space bar held on the keyboard itself, past the start of the server's repeats: the shot
# stays above the ship while the key is down, and flies off once it comes up.
xdotool keydown space
sleep 1.2
shot_held() { [ "$(kestrune_count_lit "$1" 32x32+332+342)" -gt 100 ]; }
kestrune_screenshot_until "$id" "$work/held.png" shot_held || kestrune_fail "no shot above the ship while the space bar is held"
xdotool keyup space
shot_gone() { [ "$(kestrune_count_lit "$1" 32x32+332+342)" -lt 40 ]; }
kestrune_screenshot_until "$id" "$work/released.png" shot_gone || kestrune_fail "the shot stayed at the ship after the space bar came up"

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
kestrune_expect_end "$pid" Escape 3
echo "window_play: title, play and Escape as expected"
