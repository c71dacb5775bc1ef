#!/usr/bin/env bash
# The real program under a file-size limit (ulimit -f): it starts and plays, though the sound
# library sizes a shared-memory file far past the limit, and at game over a save past the limit
# is said in the store's one line ("File too large") and the game goes on to its next question.
# Usage: file_size_limit.sh GAME
set -euo pipefail
game=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"

work=$(mktemp -d)
kestrune_begin_session "$work"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

# The game started under a limit, in blocks of 1024 bytes as bash counts them; only the game
# has the limit, not this script or the X server.
limited_game() {
    printf '#!/bin/sh\nulimit -f %s || exit 99\nexec "%s"\n' "$1" "$game" >"$work/limited-$1"
    chmod +x "$work/limited-$1"
    echo "$work/limited-$1"
}

# Far below the 64 MiB the sound library sizes its shared memory to.
"$(limited_game 1024)" >>"$work/out.log" 2>&1 &
pid=$!
kestrune_watch_game "$pid"
id=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "no window under a file-size limit"
sleep 1 # the sound player starts on a thread of its own
kill -0 "$pid" 2>/dev/null || kestrune_fail "the game ended under a file-size limit"
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key Return space # play, and a shot's sound
sleep 0.5
kill -0 "$pid" 2>/dev/null || kestrune_fail "the game ended under a file-size limit, playing"
xdotool key Escape
kestrune_expect_end "$pid" "Escape under a file-size limit"
# The sound library's shared memory cannot be sized: it goes on over its socket, and says
# nothing of it here. Only the game's own lines, if any.
! grep -v '^Kestrune: ' "$work/out.log" | grep -q . ||
    kestrune_fail "lines not the game's under a file-size limit: $(grep -v '^Kestrune: ' "$work/out.log")"
echo "file_size_limit: started, played and ended under ulimit -f 1024"

# Not a byte may be written: the store's file is made, and cannot take the entry. Every score
# of an earlier version's table is below zero, so that a game without a point earns a place.
mkdir -p "$XDG_CONFIG_HOME"
{
    printf '[High%%20Scores]\n'
    for slot in 0 1 2 3 4 5 6 7 8 9; do printf '%s=-1\n' "$slot"; done
} >"$XDG_CONFIG_HOME/Dovra - Kestrune.ini"
# Its lines come through a pipe: the limit holds for a file it writes them to, too.
mkfifo "$work/lines"
cat "$work/lines" >>"$work/out.log" &
kestrune_play_to_game_over "$(limited_game 0)" "$work/lines"
pid=$KESTRUNE_SESSION_GAME
id=$(kestrune_wait_window '^You Lose!$' 5) || kestrune_fail "no \"You Lose!\" box"
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key Return
id=$(kestrune_wait_window '^New High Score!$' 10) || kestrune_fail "no \"New High Score!\" box"
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool type --delay 40 "Limit"
xdotool key Return
# The table may or may not come, as the store reads what it could keep; the question comes.
for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name '^(High Scores|Another Game\?)$' 2>/dev/null | head -n 1) || true
    kill -0 "$pid" 2>/dev/null || kestrune_fail "the game ended at its save under a file-size limit"
    if [ -n "$id" ] && [ "$(xdotool getwindowname "$id")" = "Another Game?" ]; then
        break
    fi
    [ -z "$id" ] || { xdotool windowfocus --sync "$id" 2>/dev/null || true; xdotool key Return; }
    id=
    sleep 0.2
done
[ -n "$id" ] || kestrune_fail "no \"Another Game?\" question after the save"
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key Escape
kestrune_expect_end "$pid" "No, after a save under a file-size limit"
grep -q '^Kestrune: could not save to .*: File too large$' "$work/out.log" ||
    kestrune_fail "the save's failure was not said: $(cat "$work/out.log")"
echo "file_size_limit: $(grep '^Kestrune: could not save' "$work/out.log")"
