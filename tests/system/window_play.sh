#!/usr/bin/env bash
# The real program under Xvfb: the title screen, the start of play, and Escape.
# Usage: window_play.sh GAME [SCREENSHOT_DIR]
set -euo pipefail
game=$1
shots=${2:-}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/xsession.sh"

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    kestrune_stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
kestrune_start_xvfb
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

sleep 0.5
kestrune_screenshot "$id" "$work/title.png"
[ "$(kestrune_pixel "$work/title.png" 10 10)" = 000000 ] || kestrune_fail "background is not black"
# The title picture in the middle: red letters at its top left, the prompt's white letters near its bottom.
red=$(convert "$work/title.png" -crop 160x60+188+126 -fill black +opaque '#FF0000' -fill white -opaque '#FF0000' -format '%[fx:mean*w*h]' info:)
white=$(convert "$work/title.png" -crop 137x16+220+310 -fill black +opaque '#FFFFFF' -format '%[fx:mean*w*h]' info:)
[ "${red%.*}" -gt 500 ] || kestrune_fail "no red title letters ($red)"
[ "${white%.*}" -gt 30 ] || kestrune_fail "no prompt letters ($white)"

# An arrow key leaves the title up; Enter starts play.
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key --window "$id" Left
sleep 0.3
kestrune_screenshot "$id" "$work/still-title.png"
[ "$(compare -metric AE "$work/title.png" "$work/still-title.png" null: 2>&1 || true)" = 0 ] || kestrune_fail "an arrow key changed the title screen"
xdotool keyup --window "$id" Left
xdotool key --window "$id" Return
sleep 1.2
kestrune_screenshot "$id" "$work/play.png"
# The title is gone: its red letters no longer show.
red=$(convert "$work/play.png" -crop 160x60+188+126 -fill black +opaque '#FF0000' -fill white -opaque '#FF0000' -format '%[fx:mean*w*h]' info:)
[ "${red%.*}" -lt 50 ] || kestrune_fail "the title stayed after Enter"
# The score and lives lines in white at the top left, and the ship in the bottom rows.
text=$(convert "$work/play.png" -crop 120x40+0+0 -fill black +opaque '#FFFFFF' -format '%[fx:mean*w*h]' info:)
[ "${text%.*}" -gt 100 ] || kestrune_fail "no score and lives lines ($text)"
ship=$(convert "$work/play.png" -crop 64x78+316+374 -fill white +opaque '#000000' -fill black -opaque '#000000' -format '%[fx:mean*w*h]' info:)
[ "${ship%.*}" -gt 1500 ] || kestrune_fail "no ship at the bottom ($ship)"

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
xdotool key --window "$id" Escape
for tries in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kestrune_fail "the program went on after Escape"
fi
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || kestrune_fail "exit status $status"
echo "window_play: title, play and Escape as expected"
