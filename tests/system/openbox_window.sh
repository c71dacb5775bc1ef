#!/usr/bin/env bash
# The real program under a stacking window manager with frames (openbox) on Xvfb: the frame
# centred on the screen, the fixed size through a click on maximise, a minimised window that
# comes back, play, and the close box ending the program.
# Usage: openbox_window.sh GAME [SCREENSHOT_DIR]
set -euo pipefail
game=$1
shots=${2:-}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"
# shellcheck source=desktops.sh
. "$here/desktops.sh"

work=$(mktemp -d)
kestrune_begin_desktop_session "$work"
kestrune_start_openbox

"$game" >"$work/out.log" 2>&1 &
pid=$!
kestrune_watch_game "$pid"
id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "no Kestrune window"

# The frame openbox draws: left, right, top and bottom.
frame_extents() { xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ','; }
framed() { [ -n "$(frame_extents)" ]; }
kestrune_wait_for 10 framed || kestrune_fail "openbox did not frame the window"
read -r frame_left frame_right frame_top frame_bottom <<<"$(frame_extents)"
client() { xwininfo -id "$id" | awk -v field="$1" '$0 ~ field { print $NF }'; }
# The window as the player sees it, frame and all, in the middle of the 1280 x 1024 screen.
centred() {
    local width=$((695 + frame_left + frame_right)) height=$((452 + frame_top + frame_bottom))
    local left=$(($(client 'Absolute upper-left X') - frame_left)) top=$(($(client 'Absolute upper-left Y') - frame_top))
    local across=$((2 * left + width - 1280)) down=$((2 * top + height - 1024))
    [ "$across" -ge -2 ] && [ "$across" -le 2 ] && [ "$down" -ge -2 ] && [ "$down" -le 2 ]
}
kestrune_wait_for 5 centred ||
    kestrune_fail "frame not centred: client at $(client 'Absolute upper-left X'),$(client 'Absolute upper-left Y'), frame $frame_left $frame_right $frame_top $frame_bottom"
fixed_size() { [ "$(client Width)" = 695 ] && [ "$(client Height)" = 452 ]; }
fixed_size || kestrune_fail "client area is $(client Width)x$(client Height)"
kestrune_wait_title "$id" "$work/title.png" 10 >/dev/null || kestrune_fail "no title screen"
# The buttons openbox draws at the right of its title bar, from the right: close, maximise,
# iconify, each 18 px apart.
button() {
    local from_right=$1
    echo "$(($(client 'Absolute upper-left X') + 695 + frame_right - 11 - 18 * from_right)) $(($(client 'Absolute upper-left Y') - frame_top / 2))"
}
read -r x y <<<"$(button 1)"
kestrune_click "$x" "$y"
sleep 0.5
fixed_size && centred || kestrune_fail "maximise changed the window: $(client Width)x$(client Height)"

# Minimised, the window would be lost to a player: it comes back by itself.
viewable() { xwininfo -id "$id" | grep -q 'Map State: IsViewable'; }
read -r x y <<<"$(button 2)"
kestrune_click "$x" "$y"
hidden() { ! viewable; }
kestrune_wait_for 2 hidden || true
kestrune_wait_for 5 viewable || kestrune_fail "the minimised window did not come back"
kill -0 "$pid" 2>/dev/null || kestrune_fail "the game ended on minimise"

xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key --window "$id" Return
kestrune_screenshot_until "$id" "$work/play.png" kestrune_play_is_up ||
    kestrune_fail "no play after Enter ($(kestrune_describe_screen "$work/play.png"))"
if [ -n "$shots" ]; then
    xdotool keydown --window "$id" space
    sleep 0.5
    # The window in its frame, with a margin of the screen around it.
    left=$(($(client 'Absolute upper-left X') - frame_left - 20))
    top=$(($(client 'Absolute upper-left Y') - frame_top - 20))
    import -window root -depth 8 -crop "$((695 + frame_left + frame_right + 40))x$((452 + frame_top + frame_bottom + 40))+$left+$top" \
        +repage "$shots/openbox.png"
    xdotool keyup --window "$id" space
fi

# The close box sends WM_DELETE_WINDOW, which ends the program.
read -r x y <<<"$(button 0)"
kestrune_click "$x" "$y"
kestrune_expect_end "$pid" "the close box"
echo "openbox_window: centred in its frame, fixed through maximise, back from minimise, close box as expected"
