#!/usr/bin/env bash
# The real program on an X display of 8-bit colour, on which Qt draws no window: one line of the
# game's own and status 1, where Qt would leave the window black and print its painter's
# complaints at every frame.
# Usage: eight_bit_display.sh GAME
set -euo pipefail
game=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/xsession.sh"

work=$(mktemp -d)
trap 'kestrune_end_session' EXIT
kestrune_start_xvfb 1280x1024x8
mkdir -m 700 "$work/runtime"
status=0
timeout 20 env XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" "$game" >"$work/out.log" 2>&1 || status=$?
[ "$status" = 1 ] || kestrune_fail "exit status $status, not 1: $(head -c 2000 "$work/out.log")"
[ "$(wc -l <"$work/out.log")" = 1 ] || kestrune_fail "not one line: $(head -c 2000 "$work/out.log")"
grep -q '^Kestrune: this display cannot show the game: ' "$work/out.log" ||
    kestrune_fail "not the game's own line: $(cat "$work/out.log")"
echo "eight_bit_display: $(cat "$work/out.log")"
