#!/usr/bin/env bash
# The real program under Xvfb, to the end of a game and beyond: lose both lives, answer the
# dialogs from the keyboard, type an awkward name, answer No, and find the name in the store's
# JSON file, the table of an earlier version's INI file imported beside it; then play again and
# see the first entry kept beside the new one.
# Usage: gameover_replay.sh GAME STORE_TOOL
set -euo pipefail
game=$1
store_tool=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xsession.sh
. "$here/xsession.sh"

work=$(mktemp -d)
kestrune_begin_session "$work"
# Letters outside ASCII get keys of their own before the game starts. Left to itself, xdotool
# remaps a key for each such letter while typing, and under load the game may read the key
# before the new mapping reaches it.
xmodmap -e "keycode 239 = ediaeresis Ediaeresis" -e "keycode 240 = aring Aring" \
        -e "keycode 241 = udiaeresis Udiaeresis" -e "keycode 242 = oslash Oslash"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_CONFIG_HOME"
app="Dovra - Kestrune"
store="$XDG_DATA_HOME/kestrune"

# The store tool passes texts as hexadecimal UTF-16.
encode() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n'; }
decode() { printf '%s' "$1" | sed 's/../\\x&/g' | xargs -0 printf '%b' | iconv -f UTF-16LE -t UTF-8; }
read_entry() { decode "$("$store_tool" read "$store" "$app" "$1" "$2" "$(encode absent)")"; }

# The table an earlier version of the game left in its INI file: every slot below zero, so
# that even a game without a point earns an entry. The game imports it at its first game over.
old="$XDG_CONFIG_HOME/$app.ini"
{
    printf '[High%%20Scores]\n'
    for slot in 0 1 2 3 4 5 6 7 8 9; do printf '%s=-1\n' "$slot"; done
    printf '[Best%%20Players]\n0=Old\n'
} >"$old"
cp "$old" "$work/old.ini"

# Gives the keyboard to a dialog once it is up, then presses keys there.
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || true; sleep 0.2; }

# Answers the game-over dialogs: OK, the name, OK, No.
answer_dialogs() {
    local name=$1 id
    id=$(kestrune_wait_window '^You Lose!$' 5) || kestrune_fail "no \"You Lose!\" box"
    focus "$id"
    xdotool key Return
    id=$(kestrune_wait_window '^New High Score!$' 10) || kestrune_fail "no \"New High Score!\" box"
    focus "$id"
    xdotool type --delay 40 "$name"
    xdotool key Return
    id=$(kestrune_wait_window '^High Scores$' 10) || kestrune_fail "no \"High Scores\" table"
    focus "$id"
    if [ -n "${KESTRUNE_SHOTS:-}" ]; then
        import -window root -depth 8 "$KESTRUNE_SHOTS/high-scores.png"
    fi
    xdotool key Return
    id=$(kestrune_wait_window '^Another Game\?$' 10) || kestrune_fail "no \"Another Game?\" question"
    focus "$id"
    xdotool key Escape
    kestrune_expect_end "$KESTRUNE_SESSION_GAME" No 5
}

# xdotool types capital letters outside ASCII as small ones, so the names keep to small ones there.
first=' Zoë; [åsa] = #1 "x" \ ünal '
second='ødegård, @Variant(1)'

kestrune_play_to_game_over "$game" "$work/out.log"
answer_dialogs "$first"
[ -f "$store/$app.json" ] || kestrune_fail "no store file $store/$app.json"
[ "$(read_entry "Best Players" 9)" = "$first" ] || kestrune_fail "slot 9 holds '$(read_entry "Best Players" 9)'"
score=$(read_entry "High Scores" 9)
[[ "$score" =~ ^(0|[1-9][0-9]*)$ ]] || kestrune_fail "slot 9's score is '$score'"
# The old table came along, said so once, and its file is as it was.
[ "$(read_entry "Best Players" 0)" = Old ] || kestrune_fail "the old table was not imported"
[ "$(read_entry "High Scores" 0)" = -1 ] || kestrune_fail "the old scores were not imported"
[ "$(grep -c '^Kestrune: imported ' "$work/out.log")" = 1 ] || kestrune_fail "the import was not said once"
cmp -s "$old" "$work/old.ini" || kestrune_fail "the old INI file was changed"

kestrune_play_to_game_over "$game" "$work/out.log"
answer_dialogs "$second"
# The second game's entry went beside the first, which is kept as it was.
[ "$(read_entry "Best Players" 9)" = "$first" ] || [ "$(read_entry "Best Players" 8)" = "$first" ] \
    || kestrune_fail "the first name was lost"
found=no
for slot in 8 9; do
    [ "$(read_entry "Best Players" $slot)" = "$second" ] && found=yes
done
[ "$found" = yes ] || kestrune_fail "the second name is not in the store"
cmp -s "$old" "$work/old.ini" || kestrune_fail "the old INI file was changed"
# The game runs without a sound server here, and may say so; the store has nothing more to say.
store_lines=$(grep '^Kestrune: ' "$work/out.log" | grep -v '^Kestrune: no sound device (')
[ "$(echo "$store_lines" | wc -l)" = 1 ] || kestrune_fail "the store complained: $store_lines"
echo "gameover_replay: both entries stored in the JSON file and kept, the old table imported once"
