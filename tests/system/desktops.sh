# shellcheck shell=bash
# Sourced after xsession.sh by the tests of the game on desktops: a window manager on the test's
# X server, or a Wayland compositor nested in it, and helpers to find the game's window in a
# picture of the screen and to press the buttons of the title bar Qt draws on Wayland.
# Needs openbox, weston, mutter, kwin-wayland, dbus, qt6-wayland, x11-utils, xdotool and
# imagemagick; with a mutter that has no --nested (49 and later), also mutter-dev-bin, pipewire
# and wireplumber.

# A session of xsession.sh in the scratch directory $1 whose end takes the desktop along, and
# a store of the game's own there. The desktop's files go under $1 too.
kestrune_begin_desktop_session() {
    KESTRUNE_DESKTOP_WORK=$1
    KESTRUNE_DESKTOP_PID=
    kestrune_begin_session "$1"
    trap 'kestrune_stop_desktop; kestrune_end_session' EXIT
    export XDG_CONFIG_HOME="$1/config"
}

# openbox with a home of its own, so no personal configuration comes in. It runs its
# --startup command once it manages windows; a window mapped before then may stay unmapped.
kestrune_start_openbox() {
    local work=$KESTRUNE_DESKTOP_WORK
    mkdir -p "$work/openbox-home"
    HOME="$work/openbox-home" openbox --sm-disable --startup "touch $work/openbox-ready" >"$work/openbox.log" 2>&1 &
    KESTRUNE_DESKTOP_PID=$!
    kestrune_wait_for 20 test -e "$work/openbox-ready" || kestrune_fail "openbox did not start"
}

# A Wayland compositor nested in the X server, by name: weston, mutter or kwin. It gets a
# runtime directory of its own, and its output is one X window, whose id goes to
# $KESTRUNE_OUTPUT_WINDOW; the game's Wayland display name is $KESTRUNE_WAYLAND_DISPLAY.
kestrune_start_compositor() {
    local compositor=$1 work=$KESTRUNE_DESKTOP_WORK
    KESTRUNE_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$KESTRUNE_RUNTIME_DIR"
    KESTRUNE_WAYLAND_DISPLAY=kestrune-test
    local socket="$KESTRUNE_RUNTIME_DIR/$KESTRUNE_WAYLAND_DISPLAY" name
    case $compositor in
    weston)
        XDG_RUNTIME_DIR="$KESTRUNE_RUNTIME_DIR" weston --backend=x11-backend.so --use-pixman \
            --socket="$KESTRUNE_WAYLAND_DISPLAY" --width=1000 --height=700 >"$work/compositor.log" 2>&1 &
        name='Weston Compositor'
        ;;
    mutter)
        if mutter --help 2>&1 | grep -q -- '--nested'; then
            XDG_RUNTIME_DIR="$KESTRUNE_RUNTIME_DIR" dbus-run-session -- mutter --nested --wayland --no-x11 \
                --wayland-display="$KESTRUNE_WAYLAND_DISPLAY" >"$work/compositor.log" 2>&1 &
            name='mutter'
        else
            kestrune_start_mutter_devkit
            name='Mutter Development Kit'
        fi
        ;;
    kwin)
        # The installed program carries a file capability that cannot be used here; a plain
        # copy runs, under its own name, for it finds its platform plugin by that name. Without
        # a decoration plugin kwin leaves the title bar to the client, as Qt then draws it.
        mkdir -p "$work/kwin/bin" "$work/kwin/config"
        cp /usr/bin/kwin_wayland "$work/kwin/bin/kwin_wayland"
        printf '[org.kde.kdecoration2]\nNoPlugin=true\n' >"$work/kwin/config/kwinrc"
        # Where it may (as root), kwin makes itself a real-time process, and then takes the
        # CPU from the tests running beside it: the sound test's player ran dry. Without the
        # right to, it stays an ordinary one.
        local ordinary=()
        [ "$(id -u)" = 0 ] && ordinary=(setpriv --bounding-set -sys_nice --)
        XDG_RUNTIME_DIR="$KESTRUNE_RUNTIME_DIR" XDG_CONFIG_HOME="$work/kwin/config" \
            "${ordinary[@]}" dbus-run-session -- "$work/kwin/bin/kwin_wayland" --x11-display "$DISPLAY" \
            --socket "$KESTRUNE_WAYLAND_DISPLAY" --width 1000 --height 700 \
            --no-lockscreen --no-global-shortcuts >"$work/compositor.log" 2>&1 &
        name='KDE Wayland Compositor'
        ;;
    *) kestrune_fail "no compositor called $compositor" ;;
    esac
    KESTRUNE_DESKTOP_PID=$!
    kestrune_wait_for 30 test -S "$socket" || kestrune_fail "$compositor did not open its Wayland socket"
    kestrune_wait_for 20 kestrune_output_window "$name" >/dev/null || kestrune_fail "$compositor showed no output window"
    # shellcheck disable=SC2034 # for the script that sources this
    KESTRUNE_OUTPUT_WINDOW=$(kestrune_output_window "$name")
}

# mutter without an X11 back end (49 and later) has no --nested: it runs headless on a virtual
# monitor of 1000 x 700, and its development kit shows that monitor in an X window and hands
# the keys and the pointer on. The kit gets the picture over PipeWire, whose session manager
# links the two; wireplumber is kept from the machine's sound, video and Bluetooth devices.
kestrune_start_mutter_devkit() {
    local work=$KESTRUNE_DESKTOP_WORK
    command -v pipewire >/dev/null && command -v wireplumber >/dev/null && [ -x /usr/libexec/mutter-devkit ] ||
        kestrune_fail "mutter without --nested needs pipewire, wireplumber and mutter-dev-bin (its development kit)"
    local conf="$work/mutter/config/wireplumber/wireplumber.conf.d"
    mkdir -p "$conf"
    cat >"$conf/no-devices.conf" <<'EOF'
wireplumber.profiles = {
  main = {
    monitor.alsa = disabled
    monitor.alsa-midi = disabled
    monitor.bluez = disabled
    monitor.bluez-midi = disabled
    monitor.libcamera = disabled
    monitor.v4l2 = disabled
  }
}
EOF
    # On a busy machine mutter 51 now and then stops drawing for good (the game's first frame
    # is never answered), halfway through the fading out of a closed window or as a new one
    # comes, and the test sees no window. Measured six runs at a time: 2 in 66 runs; without
    # animations 2 in 41; without animations and with the kit drawing through cairo rather than
    # Mesa's software OpenGL, 2 in 107. Both are kept for the lighter load; the fault is not gone.
    mkdir -p "$work/mutter/config/glib-2.0/settings"
    printf '[org/gnome/desktop/interface]\nenable-animations=false\n' >"$work/mutter/config/glib-2.0/settings/keyfile"
    # As root PipeWire would make itself a real-time process, as kwin would (see there).
    local ordinary=()
    [ "$(id -u)" = 0 ] && ordinary=(setpriv --bounding-set -sys_nice --)
    # In a process group of their own, which goes whole when mutter ends or the group's shell
    # is ended: once the bus has gone, dbus-run-session ends mutter before its children can be
    # found, and PipeWire, wireplumber and the kit ran on. wireplumber and mutter start once
    # PipeWire listens: a wireplumber that finds none ends ("Failed to connect to PipeWire").
    XDG_RUNTIME_DIR="$KESTRUNE_RUNTIME_DIR" XDG_CONFIG_HOME="$work/mutter/config" GSETTINGS_BACKEND=keyfile \
        GDK_BACKEND=x11 GSK_RENDERER=cairo GTK_A11Y=none \
        "${ordinary[@]}" dbus-run-session -- setsid bash -c '
            trap "trap - EXIT TERM; kill -- -$$ 2>/dev/null" EXIT TERM
            pipewire &
            for tries in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
            wireplumber &
            mutter --wayland --no-x11 --wayland-display="$1" --devkit --devkit-args=--monitor-size=1000x700 &
            wait $!' mutter "$KESTRUNE_WAYLAND_DISPLAY" >"$work/compositor.log" 2>&1 &
    kestrune_wait_for 20 test -S "$KESTRUNE_RUNTIME_DIR/pipewire-0" || kestrune_fail "PipeWire did not open its socket for mutter"
}

# The top-level X window whose name begins with $1. (xdotool's search by name misses the
# compositors' windows.)
kestrune_output_window() {
    xwininfo -root -children | awk -v name="\"$1" 'index($0, name) { print $1; found = 1; exit } END { exit !found }'
}

# Ends the process $1 and everything it started, the deepest first. dbus-run-session leaves
# its bus and its program running when it is ended itself, and kwin spins on without its X
# server.
kestrune_end_tree() {
    local child
    for child in $(pgrep -P "$1"); do
        kestrune_end_tree "$child"
    done
    kill "$1" 2>/dev/null || true
}

kestrune_stop_desktop() {
    if [ -n "${KESTRUNE_DESKTOP_PID:-}" ]; then
        kestrune_end_tree "$KESTRUNE_DESKTOP_PID"
        wait "$KESTRUNE_DESKTOP_PID" 2>/dev/null || true
        KESTRUNE_DESKTOP_PID=
    fi
}

# Starts the game ($1, further arguments are environment settings) on the compositor's
# Wayland display, with no X display to fall back on, its output added to the session's
# out.log; the session watches it, and its process id goes to $KESTRUNE_GAME_PID.
kestrune_start_game_on_wayland() {
    local game=$1
    shift
    env -u DISPLAY XDG_RUNTIME_DIR="$KESTRUNE_RUNTIME_DIR" WAYLAND_DISPLAY="$KESTRUNE_WAYLAND_DISPLAY" \
        QT_QPA_PLATFORM=wayland "$@" "$game" >>"$KESTRUNE_DESKTOP_WORK/out.log" 2>&1 &
    KESTRUNE_GAME_PID=$!
    kestrune_watch_game "$KESTRUNE_GAME_PID"
}

# Clicks at ($1, $2) on the X server. Weston's X11 back end takes pointer motion inside its
# window as relative, so the pointer leaves and comes back in to land where it is sent.
kestrune_click() {
    xdotool mousemove 1279 1023
    sleep 0.2
    xdotool mousemove "$1" "$2"
    sleep 0.3
    xdotool click 1
}

# The centre of a button of the title bar Qt draws on Wayland, from the client area's corner
# ($2, $3): minimise, maximise or close, each 18 px wide, 15 px above the client area.
kestrune_title_button() {
    local button=$1 left=$2 top=$3 offset
    case $button in
    minimise) offset=635 ;;
    maximise) offset=658 ;;
    close) offset=681 ;;
    esac
    echo "$((left + offset)) $((top - 15))"
}
