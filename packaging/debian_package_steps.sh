# shellcheck shell=bash
# Sourced by debian_package_test.sh, after tests/system/xsession.sh and installed_game.sh: its
# steps, each a function of the sources ($1) and the scratch directory ($2), run in a process
# of its own. A step reads what earlier steps made only from files in the scratch directory,
# and says which step to run first when one is missing.

# The names of what the build makes, from the sources' changelog: "VERSION ARCHITECTURE".
deb_version() { dpkg-parsechangelog -l "$1/debian/changelog" -S Version; }
deb_file() {
    local work=$1 version=$2 kind=$3
    case $kind in
    deb) echo "$work/kestrune_${version}_$(dpkg --print-architecture).deb" ;;
    dbgsym) echo "$work/kestrune-dbgsym_${version}_$(dpkg --print-architecture).deb" ;;
    changes) echo "$work/kestrune_${version}_$(dpkg --print-architecture).changes" ;;
    dsc) echo "$work/kestrune_$version.dsc" ;;
    esac
}
# Fails unless the file $1 is there, naming the step $2 that makes it.
deb_needs() { [ -e "$1" ] || kestrune_fail "no $(basename "$1") in $(dirname "$1"): run the step $2 first"; }

# How this process reaches root: nothing (it is root) or "sudo -n"; fails where neither.
deb_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        return 0
    elif sudo -n true 2>/dev/null; then
        echo "sudo -n"
    else
        return 1
    fi
}

# Two test runs on one machine would install and purge the same package under each other: the
# run takes this lock on file descriptor 9 before its first step with the package installed,
# and keeps it to its end. Its steps inherit it.
deb_take_install_lock() {
    local lock=/run/lock/kestrune-package-test.lock
    [ -d /run/lock ] || lock=/tmp/kestrune-package-test.lock
    (umask 0; : >>"$lock") 2>/dev/null
    exec 9<"$lock" || { echo "cannot open the lock file $lock" >&2; return 1; }
    if ! flock -n 9; then
        echo "Waiting for another run of this test to finish installing and removing its package"
        flock -w 900 9 || { echo "another run of this test held $lock for 15 minutes" >&2; return 1; }
    fi
}

deb_purge() {
    local as_root
    as_root=$(deb_as_root) || return 1
    # shellcheck disable=SC2086 # as_root is "sudo -n" or nothing
    $as_root apt-get purge -y -o DPkg::Lock::Timeout=600 kestrune >"$1/purge.log" 2>&1
}

# ---- build: from a copy of the files the repository tracks (and new ones not ignored) ----
deb_step_build() {
    local source_dir=$1 work=$2 version
    version=$(deb_version "$source_dir")
    local tree=$work/kestrune-$version
    rm -rf "$tree" "$work/again"
    mkdir "$tree"
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard \
            | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done \
            | tar --null -T - -cf -) | tar -xf - -C "$tree" || kestrune_fail "could not copy the sources"
    else
        tar -C "$source_dir" --exclude-vcs --exclude='./build*' -cf - . | tar -xf - -C "$tree" || kestrune_fail "could not copy the sources"
    fi
    (cd "$work" && dpkg-source --build "kestrune-$version") >"$work/source.log" 2>&1 \
        || { cat "$work/source.log"; kestrune_fail "dpkg-source could not build the source package"; }
    # Debian's build daemons build as a user who is not root, and so do these builds where this
    # runs as root: a unit test that passes only for root fails here as it would there.
    local build_as=()
    if [ "$(id -u)" -eq 0 ]; then
        mkdir -p "$work/home" "$work/again"
        chown -R nobody:nogroup "$work" || kestrune_fail "cannot hand the build directory to the user nobody"
        build_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/home")
    fi
    echo "Building the package with dpkg-buildpackage${build_as:+ as the user nobody}, its unit tests included (its output: only on failure)"
    # The two builds differ in their directory, time zone (POSIX rules, which need no tzdata:
    # UTC and UTC+14) and umask.
    (cd "$tree" && umask 022 && TZ=UTC0 "${build_as[@]}" dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$work/build.log" 2>&1 \
        || { tail -n 60 "$work/build.log"; kestrune_fail "dpkg-buildpackage failed"; }
    local deb changes
    deb=$(deb_file "$work" "$version" deb)
    changes=$(deb_file "$work" "$version" changes)
    [ -f "$deb" ] && [ -f "$changes" ] || kestrune_fail "dpkg-buildpackage made no $(basename "$deb") and $(basename "$changes")"
    if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]]; then
        echo "Built $(basename "$deb"), without its unit tests: DEB_BUILD_OPTIONS has nocheck"
    else
        local tests_line
        tests_line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$work/build.log" | tail -n 1)
        [ -n "$tests_line" ] || kestrune_fail "the package's build ran no unit tests"
        echo "Built $(basename "$deb"); the unit tests in its build: $tests_line"
    fi
}

# ---- reproducible: a second build from the source package gives the same .deb files ----
# Without the unit tests (DEB_BUILD_OPTIONS=nocheck), which leave the .deb as it is: a
# difference here is one of the build's environment.
deb_step_reproducible() {
    local source_dir=$1 work=$2 version
    version=$(deb_version "$source_dir")
    local deb dbgsym dsc
    deb=$(deb_file "$work" "$version" deb)
    dbgsym=$(deb_file "$work" "$version" dbgsym)
    dsc=$(deb_file "$work" "$version" dsc)
    deb_needs "$deb" build
    deb_needs "$dsc" build
    local build_as=()
    [ "$(id -u)" -ne 0 ] || build_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/home")
    local again=$work/again/elsewhere
    rm -rf "$again"
    (umask 002 && "${build_as[@]}" mkdir -p "$again" && cd "$again" \
        && "${build_as[@]}" dpkg-source -x "$dsc" "kestrune-$version" \
        && cd "kestrune-$version" && TZ=KST-14 DEB_BUILD_OPTIONS="nocheck${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" \
            "${build_as[@]}" dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$work/build-again.log" 2>&1 \
        || { tail -n 60 "$work/build-again.log"; kestrune_fail "the second dpkg-buildpackage failed"; }
    local compared=() made
    for made in "$deb" "$dbgsym"; do
        [ -f "$made" ] || continue
        compared+=("$(basename "$made")")
        if ! cmp -s "$made" "$again/$(basename "$made")"; then
            if command -v diffoscope >/dev/null; then
                diffoscope --text - "$made" "$again/$(basename "$made")" | head -n 150
            else
                echo "(diffoscope, which would name the difference, is not installed)"
            fi
            kestrune_fail "$(basename "$made") is not reproducible: the second build, in another directory, time zone and umask, differs"
        fi
    done
    echo "Reproducible: a second build in another directory, time zone and umask made the same ${compared[*]}, byte for byte"
}

# ---- lintian, on the source package and on everything the build made ----
deb_step_lintian() {
    local source_dir=$1 work=$2 version
    version=$(deb_version "$source_dir")
    local deb dsc changes
    deb=$(deb_file "$work" "$version" deb)
    dsc=$(deb_file "$work" "$version" dsc)
    changes=$(deb_file "$work" "$version" changes)
    deb_needs "$changes" build
    local lintian_status=0
    lintian --display-info --pedantic --fail-on error,warning "$dsc" "$changes" >"$work/lintian.log" 2>&1 || lintian_status=$?
    grep -v 'running with root privileges is not recommended' "$work/lintian.log" | sed 's/^/lintian: /' >"$work/tags"
    cat "$work/tags"
    if [ "$lintian_status" -ne 0 ]; then
        # The rule of what may pass is lintian_allowance.py's; what it leaves to be shown here
        # is that the metainfo is valid but for the one check it lowers.
        local verdict=0
        python3 "$source_dir/packaging/lintian_allowance.py" "$work/tags" >"$work/refused-tags" || verdict=$?
        case $verdict in
        3)
            rm -rf "$work/appstream-tree"
            dpkg -x "$deb" "$work/appstream-tree" \
                && appstreamcli validate-tree --no-net --override=url-homepage-missing=info "$work/appstream-tree" >"$work/appstream-tree.log" 2>&1 \
                || { cat "$work/appstream-tree.log"; kestrune_fail "lintian's AppStream warning stands: the metainfo is not valid even without a homepage"; }
            echo "lintian: its one warning is AppStream's wish for a homepage, which the project does not have yet; the metainfo is valid but for that"
            ;;
        0) kestrune_fail "lintian failed (status $lintian_status) and named no error or warning" ;;
        *) kestrune_fail "lintian reports errors or warnings (status $lintian_status): $(tr '\n' ' ' <"$work/refused-tags")" ;;
        esac
    fi
    if [ -s "$work/tags" ]; then
        echo "lintian: no error or warning; the tags above are pedantic or for information"
    else
        echo "lintian: no tags at all, pedantic and information included"
    fi
}

# ---- contents: exactly these files, owned by root, every directory rwxr-xr-x; the fields;
# the program as Debian's flags and dh_strip make it ----
deb_step_contents() {
    local source_dir=$1 work=$2 version
    version=$(deb_version "$source_dir")
    local deb
    deb=$(deb_file "$work" "$version" deb)
    deb_needs "$deb" build
    dpkg-deb -c "$deb" >"$work/listing" || kestrune_fail "dpkg-deb cannot list the package"
    awk '$2 != "root/root" { print $6 }' "$work/listing" >"$work/not-root"
    [ ! -s "$work/not-root" ] || kestrune_fail "not owned by root: $(cat "$work/not-root")"
    awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }' "$work/listing" >"$work/odd-directories"
    [ ! -s "$work/odd-directories" ] || kestrune_fail "directories not rwxr-xr-x: $(cat "$work/odd-directories")"
    awk '$1 !~ /^d/ { print $1, $6, $7, $8 }' "$work/listing" | sed 's/ *$//' | sort -k2 >"$work/contents"
    diff -u - "$work/contents" <<EOF || kestrune_fail "the package's tree is not the one expected"
lrwxrwxrwx ./usr/games/kestrune -> ../lib/games/kestrune/kestrune
-rw-r--r-- ./usr/lib/games/kestrune/explode.wav
-rwxr-xr-x ./usr/lib/games/kestrune/kestrune
-rw-r--r-- ./usr/lib/games/kestrune/shoot.wav
-rw-r--r-- ./usr/share/applications/$KESTRUNE_APPLICATION_ID.desktop
-rw-r--r-- ./usr/share/doc/kestrune/changelog.gz
-rw-r--r-- ./usr/share/doc/kestrune/copyright
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/kestrune.png
-rw-r--r-- ./usr/share/icons/hicolor/16x16/apps/kestrune.png
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/kestrune.png
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/kestrune.png
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/kestrune.png
-rw-r--r-- ./usr/share/icons/hicolor/64x64/apps/kestrune.png
-rw-r--r-- ./usr/share/man/man6/kestrune.6.gz
-rw-r--r-- ./usr/share/metainfo/$KESTRUNE_APPLICATION_ID.metainfo.xml
EOF

    local field
    for field in Package=kestrune Section=games Priority=optional; do
        [ "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}" ] \
            || kestrune_fail "${field%%=*} is '$(dpkg-deb -f "$deb" "${field%%=*}")'"
    done
    local depends name
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//' >"$work/clauses"
    # Debian 13 renamed some libraries for the 64-bit time_t transition (libqt6core6t64).
    for name in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsdl2-2.0-0 fonts-dejavu-core; do
        grep -Eq "^${name//+/\\+}(t64)?( \(|$)" "$work/clauses" || kestrune_fail "Depends does not name $name"
    done

    rm -rf "$work/unpacked"
    dpkg -x "$deb" "$work/unpacked" || kestrune_fail "dpkg -x failed"
    local program=$work/unpacked/usr/lib/games/kestrune/kestrune
    readelf -hdlSW --dyn-syms "$program" >"$work/elf" 2>/dev/null || kestrune_fail "readelf cannot read the program"
    grep -Eq 'Type: *DYN' "$work/elf" && grep -Eq 'FLAGS_1.*PIE' "$work/elf" || kestrune_fail "the program is not position-independent"
    grep -Eq 'FLAGS.*BIND_NOW' "$work/elf" || kestrune_fail "the program is not linked with BIND_NOW"
    grep -q 'GNU_RELRO' "$work/elf" || kestrune_fail "the program has no read-only relocations"
    grep -q '__stack_chk_fail' "$work/elf" || kestrune_fail "the program is built without the stack protector"
    grep -Eq ' __[a-z]+_chk@' "$work/elf" || kestrune_fail "the program calls no fortified function"
    ! grep -Eq '\] \.(symtab|comment) ' "$work/elf" || kestrune_fail "the program is not stripped"
    ! grep -Eq 'NEEDED.*lib(asan|ubsan)' "$work/elf" || kestrune_fail "the program was built with sanitizers"
}

# ---- install: with apt, as a player would; $2/installed marks it installed by this test ----
deb_step_install() {
    local source_dir=$1 work=$2 version as_root
    version=$(deb_version "$source_dir")
    local deb
    deb=$(deb_file "$work" "$version" deb)
    deb_needs "$deb" build
    if ! as_root=$(deb_as_root); then
        echo "SKIPPED installing the package: this needs root or sudo without a password; the build and lintian passed"
        exit 77
    fi
    local status
    status=$(dpkg-query -W -f='${db:Status-Status}' kestrune 2>/dev/null)
    if [ -n "$status" ] && [ "$status" != not-installed ] && [ ! -e "$work/installed" ]; then
        echo "SKIPPED installing the package: this machine already has a kestrune package" \
             "($(dpkg-query -W -f='${Version}, ${db:Status-Status}' kestrune)), which this test will not replace;" \
             "remove it (apt-get purge kestrune) to run the test"
        exit 77
    fi
    : >"$work/installed"
    # shellcheck disable=SC2086 # as_root is "sudo -n" or nothing
    $as_root apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb" >"$work/apt.log" 2>&1 \
        || { cat "$work/apt.log"; kestrune_fail "apt-get could not install the package"; }
    [ "$(dpkg-query -W -f='${db:Status-Status} ${Version}' kestrune)" = "installed $version" ] \
        || kestrune_fail "after installing, dpkg knows kestrune as '$(dpkg-query -W -f='${db:Status-Status} ${Version}' kestrune)'"
    dpkg -L kestrune | grep '^/' | grep -vx '/\.' >"$work/files"
}

# The package must be installed, by the install step.
deb_needs_installed() {
    [ -e "$1/installed" ] && [ "$(dpkg-query -W -f='${db:Status-Status}' kestrune 2>/dev/null)" = installed ] ||
        kestrune_fail "kestrune is not installed by this test here: run the step install first"
}

# ---- installed: the installed files, as the desktop's tools read them ----
deb_step_installed() {
    local source_dir=$1 work=$2
    deb_needs_installed "$work"
    rm -rf "$work/installed-files"
    mkdir "$work/installed-files"
    kestrune_check_installed_files "$work/installed-files" "$source_dir" /usr lib/games/kestrune games
    echo "The installed files read as the desktop's tools read them"
}

# ---- game: the game from PATH; everything it has mapped comes from a package that Depends
# brings in: libraries, Qt's plugins and fonts alike, so a system installed without
# recommends has them ----
deb_step_game() {
    local source_dir=$1 work=$2
    deb_needs_installed "$work"
    local session=$work/game
    rm -rf "$session"
    mkdir "$session"
    kestrune_begin_session "$session"
    kestrune_start_installed_game "$session" /usr/games /usr/lib/games/kestrune/kestrune

    awk '$6 ~ /^\// { print $6 }' "/proc/$KESTRUNE_GAME_PID/maps" | sort -u | grep -v "^$work/" >"$session/mapped"
    grep -q 'plugins/platforms/libqxcb' "$session/mapped" || kestrune_fail "Qt's xcb plugin is not among the mapped files"
    # Merged /usr: dpkg knows some files by their /lib or /bin name, and is asked both.
    sed -E 's#^/usr/(lib|lib64|bin|sbin)/#/\1/#' "$session/mapped" | sort -u >"$session/aliases"
    # Another apt run on the machine (an upgrade) leaves packages half-installed for a while,
    # which would look unreached: the answer counts only when dpkg's database held still.
    local before _
    for _ in 1 2 3 4 5; do
        before=$(stat -c '%Y %s' /var/lib/dpkg/status)
        xargs -d '\n' dpkg -S <"$session/mapped" 2>/dev/null >"$session/owners"
        xargs -d '\n' dpkg -S <"$session/aliases" 2>/dev/null >>"$session/owners"
        dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' >"$session/status"
        [ "$(stat -c '%Y %s' /var/lib/dpkg/status)" = "$before" ] && break
        echo "dpkg's database changed while it was read; reading it again"
        sleep 5
    done
    local verdict
    verdict=$(python3 "$source_dir/packaging/debian_dependencies.py" "$session/status" "$session/mapped" "$session/owners") \
        || kestrune_fail "$verdict"
    echo "$verdict"

    kestrune_quit_installed_game
}

# ---- autopkgtest: the package's own, run on this machine against the package as installed ----
# As Debian's CI runs it, from the source package; the package is already installed, so
# autopkgtest changes nothing of apt's configuration here.
deb_step_autopkgtest() {
    local source_dir=$1 work=$2 version as_root
    version=$(deb_version "$source_dir")
    deb_needs_installed "$work"
    as_root=$(deb_as_root) || kestrune_fail "autopkgtest needs root or sudo without a password"
    # Its apt waits for another install on the machine, as this script's own do.
    printf 'DPkg::Lock::Timeout "600";\n' >"$work/apt-wait.conf"
    local autopkgtest_status=0
    # shellcheck disable=SC2086 # as_root is "sudo -n" or nothing
    $as_root env APT_CONFIG="$work/apt-wait.conf" \
        autopkgtest --no-built-binaries "$(deb_file "$work" "$version" dsc)" -- null >"$work/autopkgtest.log" 2>&1 \
        || autopkgtest_status=$?
    sed -n '/@@@@@@@@* summary/,$p' "$work/autopkgtest.log" | sed '1d; s/^/autopkgtest: /'
    [ "$autopkgtest_status" -eq 0 ] \
        || { grep -v 'Reading database' "$work/autopkgtest.log" | tail -n 60; kestrune_fail "autopkgtest failed (status $autopkgtest_status)"; }
}

# ---- purge: nothing of it may be left ----
deb_step_purge() {
    local work=$2
    deb_needs_installed "$work"
    deb_purge "$work" || { cat "$work/purge.log"; kestrune_fail "apt-get could not purge the package"; }
    rm -f "$work/installed"
    local status
    status=$(dpkg-query -W -f='${db:Status-Status}' kestrune 2>/dev/null)
    [ -z "$status" ] || [ "$status" = not-installed ] || kestrune_fail "after purging, dpkg knows kestrune as '$status'"
    # Its files are gone; of its directories, only those other packages share remain.
    local path dir
    while read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
            continue
        fi
        echo "$path"
    done <"$work/files" >"$work/left"
    for dir in /usr/lib/games/kestrune /usr/share/doc/kestrune; do
        [ -e "$dir" ] && echo "$dir" >>"$work/left"
    done
    [ ! -s "$work/left" ] || kestrune_fail "left on the system after purging: $(sort -u "$work/left" | tr '\n' ' ')"
    echo "Purged, and nothing of it left"
}
