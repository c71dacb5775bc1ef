# shellcheck shell=bash
# Sourced by the tests of an installed Kestrune (install_test.sh, debian_package_test.sh, and
# debian/tests/smoke, the package's autopkgtest), after tests/system/xsession.sh: the files a
# player's desktop reads, checked as its tools check them, and the game started from its
# command as a player starts it. Needs desktop-file-utils, appstream, man-db, binutils and
# imagemagick, and what xsession.sh needs. Each function takes its scratch directory (the
# session's, whose out.log is shown when a check fails) as its first argument.

KESTRUNE_APPLICATION_ID=invalid.kestrune.kestrune

# The value of a key in the [Desktop Entry] group of the desktop entry $1.
kestrune_entry_value() {
    awk -F= -v key="$2" '/^\[/ { group = $0 } group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}

# Checks, with scratch files in $1, what an install under the prefix $3 holds, with the program
# and its sounds in the directory $4 and the command in $5 (both relative to the prefix): the
# sounds and icons as drawn in the sources' ($2) assets/, the command leading to the program,
# and the menu entry, the metainfo and the manual page as desktop-file-validate, appstreamcli
# and man read them.
kestrune_check_installed_files() {
    local work=$1 source_dir=$2 prefix=$3 program_dir=$3/$4 command_dir=$3/$5
    local program=$program_dir/kestrune
    local share=$prefix/share

    local sound
    for sound in shoot.wav explode.wav; do
        cmp -s "$program_dir/$sound" "$source_dir/assets/$sound" || kestrune_fail "$program_dir/$sound differs from assets/"
    done
    readelf -h "$program" 2>/dev/null | grep -Eq 'Type: *(DYN|EXEC)' || kestrune_fail "$program is not an ELF executable"
    [ "$(readlink -f "$command_dir/kestrune")" = "$(readlink -f "$program")" ] \
        || kestrune_fail "$command_dir/kestrune leads to '$(readlink -f "$command_dir/kestrune")', not to the program"

    local size icon
    for size in 16 32 48 64 128 256; do
        icon=$share/icons/hicolor/${size}x${size}/apps/kestrune.png
        [ "$(identify -format '%m %wx%h' "$icon" 2>/dev/null)" = "PNG ${size}x${size}" ] \
            || kestrune_fail "the ${size}x${size} icon is '$(identify -format '%m %wx%h' "$icon" 2>&1)'"
        cmp -s "$icon" "$source_dir/assets/icon${size}-16colour.png" || kestrune_fail "the ${size}x${size} icon differs from assets/"
    done

    local entry=$share/applications/$KESTRUNE_APPLICATION_ID.desktop
    desktop-file-validate "$entry" || kestrune_fail "desktop-file-validate rejects $entry"
    [ "$(kestrune_entry_value "$entry" Type)" = Application ] || kestrune_fail "desktop entry Type is '$(kestrune_entry_value "$entry" Type)'"
    [ "$(kestrune_entry_value "$entry" Name)" = Kestrune ] || kestrune_fail "desktop entry Name is '$(kestrune_entry_value "$entry" Name)'"
    [ "$(kestrune_entry_value "$entry" Icon)" = kestrune ] \
        || kestrune_fail "desktop entry Icon is '$(kestrune_entry_value "$entry" Icon)', not the installed kestrune.png"
    [ "$(kestrune_entry_value "$entry" Terminal)" = false ] || kestrune_fail "desktop entry Terminal is '$(kestrune_entry_value "$entry" Terminal)'"
    [[ ";$(kestrune_entry_value "$entry" Categories)" == *";Game;"* ]] \
        || kestrune_fail "desktop entry Categories '$(kestrune_entry_value "$entry" Categories)' lack Game"
    local command
    command=$(kestrune_entry_value "$entry" Exec)
    [ "$command" = kestrune ] || kestrune_fail "desktop entry Exec is '$command'"
    # On Wayland the window is matched to its entry by the name the program gives itself.
    strings -e l "$program" | grep -qx "$KESTRUNE_APPLICATION_ID" \
        || kestrune_fail "the program does not call itself $KESTRUNE_APPLICATION_ID, the name of its desktop entry"

    local metainfo=$share/metainfo/$KESTRUNE_APPLICATION_ID.metainfo.xml
    # The project has no homepage yet. AppStream 1.0 and later warn of that, and let the
    # warning be lowered for a component without one; 0.16 neither warns nor knows the tag.
    local lowered=()
    appstreamcli --version | grep -q 'version: 0\.' || lowered=(--override=url-homepage-missing=info)
    appstreamcli validate --no-net "${lowered[@]}" "$metainfo" >"$work/appstream.log" 2>&1 \
        || { cat "$work/appstream.log"; kestrune_fail "appstreamcli validate rejects $metainfo"; }
    grep -q "<id>$KESTRUNE_APPLICATION_ID</id>" "$metainfo" || kestrune_fail "the metainfo's id is not $KESTRUNE_APPLICATION_ID"
    grep -q "<launchable type=\"desktop-id\">$KESTRUNE_APPLICATION_ID.desktop</launchable>" "$metainfo" \
        || kestrune_fail "the metainfo does not launch $KESTRUNE_APPLICATION_ID.desktop"

    # man reads the page as installed, compressed or not; any warning from groff fails it.
    local page
    page=$(find "$share/man/man6" -maxdepth 1 -name 'kestrune.6*' | head -n 1)
    [ -n "$page" ] || kestrune_fail "no manual page kestrune.6 in $share/man/man6"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.log" \
        || { cat "$work/man.log"; kestrune_fail "man cannot show $page"; }
    [ ! -s "$work/man.log" ] || { cat "$work/man.log"; kestrune_fail "man --warnings complains about $page"; }
    grep -q '^ *kestrune - single-window arcade shooter$' "$work/man.txt" || kestrune_fail "the manual page has no NAME line for kestrune"
    grep -q '^FILES$' "$work/man.txt" || kestrune_fail "the manual page has no FILES section"
    grep -q '^OPTIONS$' "$work/man.txt" || kestrune_fail "the manual page has no OPTIONS section"
}

# Starts the command kestrune from PATH=$2:/usr/bin:/bin under the X server of xsession.sh,
# in a clean environment with SDL's disk audio driver standing in for a sound card and its
# files in $1, and checks that it runs the program $3, shows its title screen with the prompt
# drawn in a font, carries its icons, starts play on Enter and plays shoot.wav when Space is
# held. Leaves the game running and watched by the session: its process id in
# $KESTRUNE_GAME_PID, its window in $KESTRUNE_GAME_WINDOW.
kestrune_start_installed_game() {
    local work=$1 command_dir=$2 program=$3
    mkdir -p "$work/home"
    mkdir -m 700 "$work/runtime"
    # Nothing of the caller's desktop, Qt or audio settings comes in; a build with sanitizers
    # keeps the options the test command gives them.
    local sanitizer_options=() name
    for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
        [ -n "${!name:-}" ] && sanitizer_options+=("$name=${!name}")
    done
    env -i DISPLAY="$DISPLAY" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
        PATH="$command_dir:/usr/bin:/bin" LANG=C.UTF-8 \
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
        "${sanitizer_options[@]}" kestrune >"$work/out.log" 2>&1 &
    KESTRUNE_GAME_PID=$!
    kestrune_watch_game "$KESTRUNE_GAME_PID"
    local pid=$KESTRUNE_GAME_PID window

    window=$(kestrune_wait_window '^Kestrune$' 20) || kestrune_fail "the installed game showed no window"
    KESTRUNE_GAME_WINDOW=$window
    [ "$(xdotool getwindowpid "$window" 2>/dev/null)" = "$pid" ] || kestrune_fail "the window found is another program's"
    [ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$program")" ] \
        || kestrune_fail "the command ran $(readlink -f "/proc/$pid/exe"), not $program"

    # The first frame may come a little after the window maps.
    kestrune_screenshot_until "$window" "$work/title.ppm" kestrune_title_is_up || true
    [ "$(identify -format '%wx%h' "$work/title.ppm")" = 695x452 ] || kestrune_fail "the window is $(identify -format '%wx%h' "$work/title.ppm")"
    kestrune_title_is_up "$work/title.ppm" \
        || kestrune_fail "the title screen is not shown whole (the prompt drawn in no font?): $(kestrune_describe_screen "$work/title.ppm")"
    local icon_sizes
    icon_sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
    [ "$icon_sizes" = "Icon (16 x 16) Icon (32 x 32) " ] || kestrune_fail "the window's icons are: $icon_sizes"

    # Play starts with Enter; holding Space fires, which plays shoot.wav from beside the
    # program. A sound the game cannot find is the desktop's bell instead, which never
    # reaches SDL.
    xdotool key --window "$window" Return 2>/dev/null
    kestrune_screenshot_until "$window" "$work/play.ppm" kestrune_play_is_up \
        || kestrune_fail "Enter did not start play: $(kestrune_describe_screen "$work/play.ppm")"
    kestrune_sounded "$work" && kestrune_fail "sound before any shot"
    xdotool keydown --window "$window" space 2>/dev/null
    kestrune_wait_for 5 kestrune_sounded "$work" || true
    xdotool keyup --window "$window" space 2>/dev/null
    kestrune_sounded "$work" || kestrune_fail "no sound was played: shoot.wav not found beside the program?"
}

# Whether SDL's disk driver, writing into $1, has been given anything but silence.
# (SDL makes the file when it opens the device, which may not have happened yet.)
kestrune_sounded() { [ -f "$1/audio.raw" ] && [ -n "$(tr -d '\0' <"$1/audio.raw" | head -c 1)" ]; }

# Escape ends the game started above, with status 0.
kestrune_quit_installed_game() {
    xdotool key --window "$KESTRUNE_GAME_WINDOW" Escape 2>/dev/null
    kestrune_expect_end "$KESTRUNE_GAME_PID" Escape
}
