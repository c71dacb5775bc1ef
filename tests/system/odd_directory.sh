#!/usr/bin/env bash
# The real program installed in a directory whose name is not valid UTF-8 (the Latin-1 byte of
# "ü") still finds its sounds there: the space bar held in play makes SDL's disk driver write
# something other than silence.
# Usage: odd_directory.sh GAME
set -euo pipefail
game=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"

work=$(mktemp -d)
kestrune_begin_session "$work"
export XDG_CONFIG_HOME="$work/config"
directory="$work/k"$'\xfc'"nstler"
mkdir "$directory"
cp "$game" "$(dirname "$game")/shoot.wav" "$(dirname "$game")/explode.wav" "$directory/"

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" "$directory/$(basename "$game")" >"$work/out.log" 2>&1 &
pid=$!
kestrune_watch_game "$pid"
id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "no Kestrune window"
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key --window "$id" Return
xdotool keydown --window "$id" space
sleep 1.5
xdotool keyup --window "$id" space
sounding=$(tr -d '\000' <"$work/sound.raw" | wc -c)
xdotool key --window "$id" Escape 2>/dev/null || true
kestrune_expect_end "$pid" Escape
[ "$sounding" -gt 1000 ] || kestrune_fail "silence: the sounds beside the program were not found ($sounding bytes of sound)"
echo "odd_directory: the shots sound from a directory named in Latin-1"
