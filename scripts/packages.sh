# shellcheck shell=bash
# shellcheck disable=SC2034 # the lists at the end are for the scripts that source this
# Sourced by the set-up commands: makes sure the Debian packages named in $@ are installed.
# Installs what is missing when it can (as root, or through sudo); otherwise names what is missing.

kestrune_require_packages() {
    local purpose=$1
    shift
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local runner=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            echo "These Debian packages are missing: ${missing[*]}; installing them needs root, through sudo"
        fi
        # sudo -v asks for the password, if it needs one, and tells whether sudo may be used.
        if command -v sudo >/dev/null 2>&1 && sudo -v; then
            runner=(sudo)
        else
            echo "These Debian packages are missing and cannot be installed without root: ${missing[*]}" >&2
            echo "Install them with: apt-get install ${missing[*]}" >&2
            return 1
        fi
    fi
    # apt's own output (hundreds of lines on a fresh machine) goes to a log, shown only when it fails.
    local build_dir log
    build_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build"
    log="$build_dir/apt.log"
    mkdir -p "$build_dir"
    : >"$log"
    # sudo does not pass the environment on; env does. Another set-up on the same machine may
    # hold apt's lock: wait for it rather than fail.
    local apt=("${runner[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600)
    local install=(install -y --no-install-recommends "${missing[@]}")
    local failed='' plan uris
    # How many packages and how much to fetch, from apt's own plan: a simulation, and the
    # addresses and sizes of the archives not in apt's cache yet. Neither downloads anything.
    if ! "${apt[@]}" update >>"$log" 2>&1 ||
        ! plan=$(LC_ALL=C apt-get -s "${install[@]}" 2>>"$log") ||
        ! uris=$(LC_ALL=C apt-get --print-uris -qq "${install[@]}" 2>>"$log"); then
        failed=1
    else
        local count bytes size
        count=$(grep -c '^Inst ' <<<"$plan") || true
        bytes=$(awk '{ sum += $3 } END { print sum + 0 }' <<<"$uris")
        if [ "$bytes" -eq 0 ]; then
            size="all in apt's cache"
        else
            size="$(awk -v b="$bytes" 'BEGIN { printf (b < 1e7 ? "%.1f" : "%.0f"), b / 1e6 }') MB to download"
        fi
        echo "Installing $count Debian packages ($size) for $purpose; apt's output is in $log"
        "${apt[@]}" "${install[@]}" >>"$log" 2>&1 || failed=1
    fi
    if [ -n "$failed" ]; then
        cat "$log" >&2
        echo "Could not install these Debian packages: ${missing[*]}; apt's output is above and in $log" >&2
        echo "Install them with: apt-get install ${missing[*]}" >&2
        return 1
    fi
}

KESTRUNE_BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-qpa-plugins libgl-dev libx11-dev libxcb1-dev libsdl2-dev libasound2-dev fonts-dejavu-core)
# The third line builds, checks and installs the Debian package; the last checks the scripts.
KESTRUNE_TEST_PACKAGES=(xvfb xdotool x11-utils x11-xserver-utils dpkg-dev desktop-file-utils imagemagick pulseaudio pulseaudio-utils clang libclang-rt-dev openbox weston qt6-wayland mutter kwin-wayland dbus strace
    pipewire pipewire-pulse wireplumber
    build-essential debhelper lintian appstream man-db autopkgtest diffoscope-minimal
    shellcheck python3)
KESTRUNE_BENCH_PACKAGES=(libbenchmark-dev xvfb xdotool x11-utils pulseaudio pulseaudio-utils)
