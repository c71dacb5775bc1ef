#!/usr/bin/env bash
# The named checks of the screen (screen.sh) on the README's own pictures of the game: the title
# screen is the title and not play, the play screen play and not the title, and a client area
# placed elsewhere in a larger picture is found from its title and checked where it is.
# Usage: screen_checks.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
# shellcheck source=screen.sh
. "$source_dir/tests/system/screen.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

title=$source_dir/docs/title.png
play=$source_dir/docs/play.png
kestrune_title_is_up "$title" || fail "the title is not up in docs/title.png: $(kestrune_describe_screen "$title")"
! kestrune_play_is_up "$title" || fail "play is up in docs/title.png: $(kestrune_describe_screen "$title")"
kestrune_play_is_up "$play" || fail "play is not up in docs/play.png: $(kestrune_describe_screen "$play")"
! kestrune_title_is_up "$play" || fail "the title is up in docs/play.png: $(kestrune_describe_screen "$play")"

# Each picture on a grey desktop of 1000 x 700, its client area's corner at (123, 45).
for picture in title play; do
    convert -size 1000x700 xc:'#808080' "$source_dir/docs/$picture.png" -geometry +123+45 -composite "$work/$picture.png"
done
[ "$(kestrune_find_title "$work/title.png")" = "123 45" ] || fail "the title found at '$(kestrune_find_title "$work/title.png")', not at 123 45"
! kestrune_find_title "$work/play.png" >/dev/null || fail "a title found in play"
kestrune_title_is_up "$work/title.png" 123 45 || fail "the title is not up at (123, 45): $(kestrune_describe_screen "$work/title.png" 123 45)"
! kestrune_title_is_up "$work/title.png" 0 0 || fail "the title is up at (0, 0) when it is at (123, 45)"
kestrune_play_is_up "$work/play.png" 123 45 || fail "play is not up at (123, 45): $(kestrune_describe_screen "$work/play.png" 123 45)"
! kestrune_play_is_up "$work/play.png" 0 0 || fail "play is up at (0, 0) when it is at (123, 45)"
echo "screen_checks: the title and play told apart on the README's pictures, where they stand and moved"
