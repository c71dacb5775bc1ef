# Sourced by the set-up commands: makes sure the Debian packages named in $@ are installed.
# Installs what is missing when it can (as root, or through sudo); otherwise names what is missing.

kestrune_require_packages() {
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
    echo "Installing missing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another set-up on the same machine may hold apt's lock: wait for it rather than fail.
    local apt=(apt-get -o DPkg::Lock::Timeout=600)
    if ! "${runner[@]}" "${apt[@]}" update -qq || ! "${runner[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; then
        echo "Could not install these Debian packages: ${missing[*]}" >&2
        echo "Install them with: apt-get install ${missing[*]}" >&2
        return 1
    fi
}

KESTRUNE_BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-qpa-plugins libgl-dev libx11-dev libxcb1-dev libsdl2-dev libasound2-dev fonts-dejavu-core)
# The last line builds, checks and installs the Debian package.
KESTRUNE_TEST_PACKAGES=(xvfb xdotool x11-utils x11-xserver-utils dpkg-dev desktop-file-utils imagemagick pulseaudio pulseaudio-utils clang-14 libclang-rt-14-dev openbox weston qt6-wayland mutter kwin-wayland dbus strace
    pipewire pipewire-pulse wireplumber
    build-essential debhelper lintian appstream man-db autopkgtest diffoscope-minimal)
KESTRUNE_BENCH_PACKAGES=(libbenchmark-dev xvfb xdotool x11-utils pulseaudio pulseaudio-utils)
