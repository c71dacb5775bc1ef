#!/usr/bin/env bash
# The real program on an X display of 8-bit colour. Qt's X11 plugin (6.4) draws no window there:
# the game then says so in one line of its own and ends with status 1, where Qt would leave the
# window black and print its painter's complaints at every frame. A Qt that can draw there
# shows the title screen as on any display, without a line of complaint.
# Usage: eight_bit_display.sh GAME
set -euo pipefail
game=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"

work=$(mktemp -d)
kestrune_begin_session "$work" 1280x1024x8
mkdir -m 700 "$work/runtime"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" "$game" >"$work/out.log" 2>&1 &
pid=$!
kestrune_watch_game "$pid"

if kestrune_wait_for 10 kestrune_ended "$pid"; then
    status=0
    wait "$pid" || status=$?
    kestrune_watch_game ""
    [ "$status" = 1 ] || kestrune_fail "exit status $status, not 1: $(head -c 2000 "$work/out.log")"
    [ "$(wc -l <"$work/out.log")" = 1 ] || kestrune_fail "not one line: $(head -c 2000 "$work/out.log")"
    grep -q '^Kestrune: this display cannot show the game: ' "$work/out.log" ||
        kestrune_fail "not the game's own line: $(cat "$work/out.log")"
    echo "eight_bit_display: $(cat "$work/out.log")"
    exit 0
fi

# Still running after 10 s: then the title must be on the screen, and nothing complained.
id=$(kestrune_wait_window '^Kestrune$' 5) || kestrune_fail "running, but no Kestrune window"
kestrune_screenshot "$id" "$work/title.png"
[ "$(kestrune_count_lit "$work/title.png" 320x200+188+126)" -gt 2000 ] || kestrune_fail "running, but no title picture drawn"
! grep -q 'QPainter\|paintEngine' "$work/out.log" || kestrune_fail "running, with the painter's complaints: $(head -c 2000 "$work/out.log")"
echo "eight_bit_display: the title screen drawn on 8-bit colour"
