#!/bin/bash
# The Debian package as a distribution builds it and a player installs it. From a copy of
# the sources in a scratch directory (nothing is written into the checkout or beside it):
# dpkg-source and dpkg-buildpackage build it under Debian's own flags, running the unit tests
# as Debian's build daemons do; a second build, from the source package in another directory,
# in another time zone and under another umask, must give the same .deb files byte for byte;
# lintian must find no error or warning; the package's tree, control fields and hardening are
# checked. Then it is installed with apt, the installed files are checked as the desktop's
# tools read them, the game is started from PATH under a private X server and must play its
# sounds and use no file of a package that Depends does not bring in; the package's own
# autopkgtest (debian/tests/) runs against it as Debian's CI would; then it is purged, and
# nothing of it may be left. Two runs on one machine take turns at installing, through a lock.
# Usage: debian_package_test.sh SOURCE_DIR
# Exits 77 (skipped) when it cannot install: not root and no sudo, or a kestrune package that
# is already installed here and that it will not replace.

set -u
source_dir=$(cd "$1" && pwd)

. "$source_dir/tests/system/xsession.sh"
. "$source_dir/packaging/installed_game.sh"

for tool in dpkg-buildpackage dh lintian autopkgtest desktop-file-validate appstreamcli man Xvfb xdotool convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (scripts/packages.sh lists what the tests need): skipped"
        exit 77
    fi
done

work=$(mktemp -d)
# apt reads the package as its own unprivileged user.
chmod 755 "$work"
pid=
KESTRUNE_XVFB_PID=
as_root=()
installed=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    kestrune_stop_xvfb
    # A failed check must not leave the game installed on the machine.
    if [ -n "$installed" ]; then
        echo "Removing the package after the failure"
        "${as_root[@]}" apt-get purge -y -o DPkg::Lock::Timeout=600 kestrune >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# ---- Build, from a copy of the files the repository tracks (and new ones not ignored) ----
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
architecture=$(dpkg --print-architecture)
tree=$work/kestrune-$version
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
# Debian's build daemons build as a user who is not root, and so do these builds where this runs
# as root: a unit test that passes only for root fails here as it would there.
build_as=()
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
deb=$work/kestrune_${version}_$architecture.deb
dbgsym=$work/kestrune-dbgsym_${version}_$architecture.deb
changes=$work/kestrune_${version}_$architecture.changes
[ -f "$deb" ] && [ -f "$changes" ] || kestrune_fail "dpkg-buildpackage made no $(basename "$deb") and $(basename "$changes")"
if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]]; then
    echo "Built $(basename "$deb"), without its unit tests: DEB_BUILD_OPTIONS has nocheck"
else
    tests_line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$work/build.log" | tail -n 1)
    [ -n "$tests_line" ] || kestrune_fail "the package's build ran no unit tests"
    echo "Built $(basename "$deb"); the unit tests in its build: $tests_line"
fi

# ---- Reproducible: a second build from the source package gives the same .deb files ----
# Without the unit tests (DEB_BUILD_OPTIONS=nocheck), which leave the .deb as it is: a
# difference here is one of the build's environment.
again=$work/again/elsewhere
(umask 002 && "${build_as[@]}" mkdir -p "$again" && cd "$again" \
    && "${build_as[@]}" dpkg-source -x "$work/kestrune_$version.dsc" "kestrune-$version" \
    && cd "kestrune-$version" && TZ=KST-14 DEB_BUILD_OPTIONS="nocheck${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" \
        "${build_as[@]}" dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$work/build-again.log" 2>&1 \
    || { tail -n 60 "$work/build-again.log"; kestrune_fail "the second dpkg-buildpackage failed"; }
compared=()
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

# ---- lintian, on the source package and on everything the build made ----
lintian --display-info --pedantic --fail-on error,warning "$work/kestrune_$version.dsc" "$changes" >"$work/lintian.log" 2>&1
lintian_status=$?
grep -v 'running with root privileges is not recommended' "$work/lintian.log" | sed 's/^/lintian: /' >"$work/tags"
cat "$work/tags"
if [ "$lintian_status" -ne 0 ]; then
    # One warning is known and allowed: the project has no homepage yet, which AppStream 1.0
    # (Debian 13 on) wants, and lintian gives no way to lower that one check. It is let pass only
    # where it is the sole warning and the metainfo validates once that check alone is lowered.
    grep -E '^lintian: [EW]: ' "$work/tags" | grep -v ': appstream-metadata-validation-failed' >"$work/other-warnings"
    if [ ! -s "$work/other-warnings" ] && grep -q ': appstream-metadata-validation-failed' "$work/tags" \
        && dpkg -x "$deb" "$work/appstream-tree" \
        && appstreamcli validate-tree --no-net --override=url-homepage-missing=info "$work/appstream-tree" >"$work/appstream-tree.log" 2>&1; then
        echo "lintian: its one warning is AppStream's wish for a homepage, which the project does not have yet; the metainfo is valid but for that"
    else
        kestrune_fail "lintian reports errors or warnings (status $lintian_status)"
    fi
fi
if [ -s "$work/tags" ]; then
    echo "lintian: no error or warning; the tags above are pedantic or for information"
else
    echo "lintian: no tags at all, pedantic and information included"
fi

# ---- What the package holds: exactly these, owned by root, every directory rwxr-xr-x ----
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

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestrune ] || kestrune_fail "Package is '$(field Package)'"
[ "$(field Section)" = games ] || kestrune_fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || kestrune_fail "Priority is '$(field Priority)'"
depends=$(field Depends)
echo "Depends: $depends"
tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//' >"$work/clauses"
# Debian 13 renamed some libraries for the 64-bit time_t transition (libqt6core6t64).
for name in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsdl2-2.0-0 fonts-dejavu-core; do
    grep -Eq "^${name//+/\\+}(t64)?( \(|$)" "$work/clauses" || kestrune_fail "Depends does not name $name"
done

# The program as Debian's flags and dh_strip make it.
dpkg -x "$deb" "$work/unpacked" || kestrune_fail "dpkg -x failed"
program=$work/unpacked/usr/lib/games/kestrune/kestrune
readelf -hdlSW --dyn-syms "$program" >"$work/elf" 2>/dev/null || kestrune_fail "readelf cannot read the program"
grep -Eq 'Type: *DYN' "$work/elf" && grep -Eq 'FLAGS_1.*PIE' "$work/elf" || kestrune_fail "the program is not position-independent"
grep -Eq 'FLAGS.*BIND_NOW' "$work/elf" || kestrune_fail "the program is not linked with BIND_NOW"
grep -q 'GNU_RELRO' "$work/elf" || kestrune_fail "the program has no read-only relocations"
grep -q '__stack_chk_fail' "$work/elf" || kestrune_fail "the program is built without the stack protector"
grep -Eq ' __[a-z]+_chk@' "$work/elf" || kestrune_fail "the program calls no fortified function"
! grep -Eq '\] \.(symtab|comment) ' "$work/elf" || kestrune_fail "the program is not stripped"
! grep -Eq 'NEEDED.*lib(asan|ubsan)' "$work/elf" || kestrune_fail "the program was built with sanitizers"

# ---- Install it, as a player would ----
if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then
        as_root=(sudo -n)
    else
        echo "SKIPPED installing the package: this needs root or sudo without a password; the build and lintian passed"
        exit 77
    fi
fi
# Two test runs on one machine would install and purge the same package under each other.
lock=/run/lock/kestrune-package-test.lock
[ -d /run/lock ] || lock=/tmp/kestrune-package-test.lock
(umask 0; : >>"$lock") 2>/dev/null
exec 9<"$lock" || kestrune_fail "cannot open the lock file $lock"
if ! flock -n 9; then
    echo "Waiting for another run of this test to finish installing and removing its package"
    flock -w 900 9 || kestrune_fail "another run of this test held $lock for 15 minutes"
fi
status=$(dpkg-query -W -f='${db:Status-Status}' kestrune 2>/dev/null)
if [ -n "$status" ] && [ "$status" != not-installed ]; then
    echo "SKIPPED installing the package: this machine already has a kestrune package" \
         "($(dpkg-query -W -f='${Version}, ${db:Status-Status}' kestrune)), which this test will not replace;" \
         "remove it (apt-get purge kestrune) to run the test"
    exit 77
fi

installed=yes
"${as_root[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log"; kestrune_fail "apt-get could not install the package"; }
[ "$(dpkg-query -W -f='${db:Status-Status} ${Version}' kestrune)" = "installed $version" ] \
    || kestrune_fail "after installing, dpkg knows kestrune as '$(dpkg-query -W -f='${db:Status-Status} ${Version}' kestrune)'"
dpkg -L kestrune | grep '^/' | grep -vx '/\.' >"$work/files"

kestrune_check_installed_files /usr lib/games/kestrune games
kestrune_start_xvfb || kestrune_fail "no X server"
kestrune_start_installed_game /usr/games /usr/lib/games/kestrune/kestrune

# ---- Everything the running game has mapped must come from a package Depends brings in ----
# Libraries, Qt's plugins and fonts alike, so a system installed without recommends has them.
awk '$6 ~ /^\// { print $6 }' "/proc/$pid/maps" | sort -u | grep -v "^$work/" >"$work/mapped"
grep -q 'plugins/platforms/libqxcb' "$work/mapped" || kestrune_fail "Qt's xcb plugin is not among the mapped files"

# The packages owning the mapped files. Merged /usr: dpkg knows some by their /lib or /bin name.
owners_of_mapped_files() {
    local path alias owner
    sed -E 's#^/usr/(lib|lib64|bin|sbin)/#/\1/#' "$work/mapped" | sort -u >"$work/aliases"
    # shellcheck disable=SC2046
    dpkg -S $(cat "$work/mapped" "$work/aliases") 2>/dev/null | grep -v '^diversion' >"$work/owners"
    : >"$work/unowned"
    while read -r path; do
        alias=$(sed -E 's#^/usr/(lib|lib64|bin|sbin)/#/\1/#' <<<"$path")
        owner=$(awk -v a="$path" -v b="$alias" '{ i = index($0, ": /"); p = substr($0, i + 2) } p == a || p == b { print substr($0, 1, i - 1) }' "$work/owners" | head -n 1)
        if [ -z "$owner" ]; then
            # Caches made on this machine and shared memory belong to no package.
            case $path in /var/cache/* | *.cache | /memfd:* | /dev/* | /SYSV*) ;; *) echo "$path" >>"$work/unowned" ;; esac
            continue
        fi
        tr ',' '\n' <<<"$owner" | sed 's/^ *//; s/:.*//' | head -n 1
    done <"$work/mapped" | sort -u
}
# The installed packages reached from kestrune through Pre-Depends and Depends; of
# alternatives and virtual packages, those installed here; essential packages are always there.
packages_reached_from_kestrune() {
    dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' \
        | awk -F'\t' '
            function names(list, out,    n, parts, i, alts, j, m, name) {
                n = split(list, parts, ",")
                for (i = 1; i <= n; i++) {
                    m = split(parts[i], alts, "|")
                    for (j = 1; j <= m; j++) {
                        name = alts[j]
                        sub(/\(.*/, "", name); gsub(/[ \t]/, "", name); sub(/:.*/, "", name)
                        if (name != "") out[name] = 1
                    }
                }
            }
            $1 ~ /^ii/ {
                installed[$2] = 1
                deps[$2] = $5
                if ($3 == "yes") reached[$2] = 1
                np = split($4, provided, ",")
                for (i = 1; i <= np; i++) {
                    p = provided[i]; sub(/\(.*/, "", p); gsub(/[ \t]/, "", p)
                    if (p != "") providers[p] = providers[p] " " $2
                }
            }
            function visit(name,    k, list, wanted, w) {
                if (name in installed) {
                    if (seen[name]++) return
                    reached[name] = 1
                    delete wanted
                    names(deps[name], wanted)
                    for (w in wanted) visit(w)
                }
                if (name in providers && !seen["virtual " name]++) {
                    split(providers[name], list, " ")
                    for (k in list) visit(list[k])
                }
            }
            END {
                visit("kestrune")
                for (r in reached) print r
            }' | sort -u
}
# Another apt run on the machine (an upgrade) leaves packages half-installed for a while,
# which would look unreached: the answer counts only when dpkg's database held still.
dpkg_state() { stat -c '%Y %s' /var/lib/dpkg/status; }
for _ in 1 2 3 4 5; do
    before=$(dpkg_state)
    owners_of_mapped_files >"$work/needed"
    packages_reached_from_kestrune >"$work/reached"
    [ "$(dpkg_state)" = "$before" ] && break
    echo "dpkg's database changed while it was read; reading it again"
    sleep 5
done
[ ! -s "$work/unowned" ] || kestrune_fail "mapped files that no package owns: $(tr '\n' ' ' <"$work/unowned")"
missing=$(comm -23 "$work/needed" "$work/reached" | tr '\n' ' ')
[ -z "$missing" ] || kestrune_fail "the game uses files of packages that Depends does not bring in: $missing"
echo "The running game used files of $(wc -l <"$work/needed") packages, all reached from its Depends"

kestrune_quit_installed_game

# ---- The package's autopkgtest, run on this machine against the package as installed ----
# As Debian's CI runs it, from the source package; the package is already installed, so
# autopkgtest changes nothing of apt's configuration here.
# Its apt waits for another install on the machine, as this script's own do.
printf 'DPkg::Lock::Timeout "600";\n' >"$work/apt-wait.conf"
"${as_root[@]}" env APT_CONFIG="$work/apt-wait.conf" \
    autopkgtest --no-built-binaries "$work/kestrune_$version.dsc" -- null >"$work/autopkgtest.log" 2>&1
autopkgtest_status=$?
sed -n '/@@@@@@@@* summary/,$p' "$work/autopkgtest.log" | sed '1d; s/^/autopkgtest: /'
[ "$autopkgtest_status" -eq 0 ] \
    || { grep -v 'Reading database' "$work/autopkgtest.log" | tail -n 60; kestrune_fail "autopkgtest failed (status $autopkgtest_status)"; }

# ---- Purge it: nothing of it may be left ----
"${as_root[@]}" apt-get purge -y -o DPkg::Lock::Timeout=600 kestrune >"$work/purge.log" 2>&1 \
    || { cat "$work/purge.log"; kestrune_fail "apt-get could not purge the package"; }
installed=
status=$(dpkg-query -W -f='${db:Status-Status}' kestrune 2>/dev/null)
[ -z "$status" ] || [ "$status" = not-installed ] || kestrune_fail "after purging, dpkg knows kestrune as '$status'"
# Its files are gone; of its directories, only those other packages share remain.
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

echo "PASS: the package builds reproducibly with its unit tests, clean under lintian, installs, plays its sounds from PATH, passes its autopkgtest and purges without a trace"
