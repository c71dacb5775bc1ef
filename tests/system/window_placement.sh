#!/usr/bin/env bash
# The real window on a screen it does not fit: centred along each side it fits, its top-left
# corner on the screen along each side it does not, so that the score and lives lines at its
# top left are seen. A 640 x 480 screen, and 1280 x 1024 scaled by Qt by 2 and by 3.
# Usage: window_placement.sh GAME
set -euo pipefail
game=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"

work=$(mktemp -d)
kestrune_begin_session "$work" none
mkdir -m 700 "$work/runtime"

# $1 names the case, $2 is the screen, $3 the scale, $4 and $5 where the client area's top-left
# corner must be on the screen, in the screen's pixels.
expect_placed() {
    local name=$1 screen=$2 scale=$3 want_left=$4 want_top=$5 id info left top
    kestrune_start_xvfb "$screen"
    XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_SCALE_FACTOR="$scale" "$game" >"$work/out.log" 2>&1 &
    pid=$!
    kestrune_watch_game "$pid"
    id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "$name: no Kestrune window"
    info=$(xwininfo -id "$id")
    left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    [ $((left - want_left)) -ge -2 ] && [ $((left - want_left)) -le 2 ] && [ "$left" -ge 0 ] ||
        kestrune_fail "$name: the window's left edge is at $left, not $want_left"
    [ $((top - want_top)) -ge -2 ] && [ $((top - want_top)) -le 2 ] && [ "$top" -ge 0 ] ||
        kestrune_fail "$name: the window's top edge is at $top, not $want_top"

    # In play, the score and lives lines are lit on the screen itself at the window's top left.
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key --window "$id" Return 2>/dev/null
    lines_shown() {
        import -window root -depth 8 "$work/screen.png" &&
            [ "$(kestrune_count_colour "$work/screen.png" "$((120 * scale))x$((40 * scale))+$left+$top" '#FFFFFF')" -gt 100 ]
    }
    kestrune_wait_for 10 lines_shown || kestrune_fail "$name: no score and lives lines on the screen at $left,$top"

    kill "$pid"
    wait "$pid" 2>/dev/null || true
    kestrune_watch_game ""
    kestrune_stop_xvfb
    echo "$name: client area at $left,$top"
}

# 695 x 452 on 640 x 480: too wide, so at the left edge; centred down.
expect_placed "640 x 480" 640x480x24 1 0 14
# 1390 x 904 on 1280 x 1024: too wide; centred down.
expect_placed "scale 2" 1280x1024x24 2 0 60
# 2085 x 1356 on 1280 x 1024: too large either way.
expect_placed "scale 3" 1280x1024x24 3 0 0
echo "window_placement: the top-left corner on the screen wherever the window does not fit"
