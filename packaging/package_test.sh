#!/bin/bash
# The Debian package as a player gets it: cpack builds it from a Release build; its tree,
# desktop entry, icons and Depends line are checked; it is unpacked into a fresh root and
# the game is started from there through its command in /usr/games, under a private X server,
# with SDL's disk audio driver standing in for a sound card. The game must show its title
# screen with the prompt drawn, play a sound from beside the real program file, end on
# Escape with status 0, and every file it had mapped must come from a package that the
# Depends line brings in with recommends off. A plain cmake --install into a prefix of its
# own must give the same tree with the command in bin/ instead.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR BUILD_TYPE SANITIZE

set -u
source_dir=$1
build_dir=$2
build_type=$3
sanitize=$4

. "$source_dir/tests/system/xsession.sh"

for tool in dpkg-shlibdeps desktop-file-validate; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (apt-get install dpkg-dev desktop-file-utils): skipped"
        exit 77
    fi
done

work=$(mktemp -d)
game_pid=
KESTRUNE_XVFB_PID=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    kestrune_stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    [ -s "$work/game.log" ] && sed 's/^/kestrune: /' "$work/game.log" >&2
    kestrune_fail "$@"
}

# ---- Build the package ----
# Only a Release build without sanitizers may be packed; any other gets a build of its own.
package_build=$build_dir
if [ "$build_type" != Release ] || [[ "${sanitize^^}" =~ ^(ON|TRUE|YES|Y|1)$ ]]; then
    package_build=$build_dir/packaging-release
    echo "Building the program for the package in $package_build"
    # The package needs only the program; the tests of that build are left unbuilt.
    cmake -S "$source_dir" -B "$package_build" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_SANITIZE=OFF \
          -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$work/configure.log" 2>&1 \
        || { cat "$work/configure.log"; fail "configuring the Release build failed"; }
    cmake --build "$package_build" --target kestrune -j"$(nproc)" >"$work/build.log" 2>&1 \
        || { tail -n 40 "$work/build.log"; fail "building the program failed"; }
fi
cpack --config "$package_build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/cpack/kestrune_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single kestrune_*.deb: ${debs[*]}"
deb=${debs[0]}
echo "Built $(basename "$deb")"

# ---- What the package holds: exactly these, owned by root, with these modes ----
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6, $7, $8 }' | sed 's/ *$//' >"$work/contents"
cat >"$work/expected" <<'EOF'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/games/
lrwxrwxrwx root/root ./usr/games/kestrune -> ../lib/kestrune/kestrune
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/kestrune/
-rw-r--r-- root/root ./usr/lib/kestrune/explode.wav
-rwxr-xr-x root/root ./usr/lib/kestrune/kestrune
-rw-r--r-- root/root ./usr/lib/kestrune/shoot.wav
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/kestrune.desktop
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/16x16/
drwxr-xr-x root/root ./usr/share/icons/hicolor/16x16/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/kestrune.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/kestrune.png
EOF
diff -u <(sort -k3 "$work/expected") <(sort -k3 "$work/contents") || fail "the package's tree is not the one expected"

# ---- Control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestrune ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# One clause per line, "name" or "name (op version)", alternatives joined by " | ".
tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//' >"$work/clauses"
for name in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsdl2-2.0-0 fonts-dejavu-core; do
    grep -Eq "^${name//+/\\+}( \(|$)" "$work/clauses" || fail "Depends does not name $name"
done

# The version of a package installed here, if it is (multi-arch may list it once per architecture).
installed_version() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' "$1" 2>/dev/null | awk '$1 == "ii" { print $2; exit }'
}
# Every clause must be met by what is installed here, or a player's apt could not be either.
while read -r clause; do
    met=
    IFS='|' read -ra alternatives <<<"$clause"
    for alternative in "${alternatives[@]}"; do
        read -r name relation version <<<"$(sed -E 's/^ *([^ (]+) *(\(([<>=]+) *([^)]+)\))? *$/\1 \3 \4/' <<<"$alternative")"
        have=$(installed_version "$name")
        [ -n "$have" ] || continue
        if [ -z "$relation" ] || dpkg --compare-versions "$have" "$relation" "$version"; then
            met=yes
            break
        fi
    done
    [ -n "$met" ] || fail "no installed package meets the dependency '$clause'"
done <"$work/clauses"

# ---- Unpack into a fresh root and look at what landed ----
root=$work/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
program=$root/usr/lib/kestrune/kestrune

cmp -s "$root/usr/lib/kestrune/shoot.wav" "$source_dir/assets/shoot.wav" || fail "shoot.wav differs from assets/"
cmp -s "$root/usr/lib/kestrune/explode.wav" "$source_dir/assets/explode.wav" || fail "explode.wav differs from assets/"
readelf -h "$program" 2>/dev/null | grep -q 'Type: *DYN\|Type: *EXEC' || fail "the program is not an ELF executable"
! readelf -d "$program" | grep -Eq 'NEEDED.*lib(asan|ubsan)' || fail "the packaged program was built with sanitizers"
! readelf -S "$program" | grep -q '\.symtab' || fail "the packaged program is not stripped"

for size in 16 32; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/kestrune.png
    [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x${size}" ] \
        || fail "the ${size}x${size} icon is '$(identify -format '%m %wx%h' "$icon")'"
    cmp -s "$icon" "$source_dir/assets/icon${size}-16colour.png" || fail "the ${size}x${size} icon differs from assets/"
done

entry=$root/usr/share/applications/kestrune.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
entry_value() {
    awk -F= -v key="$1" '/^\[/ { group = $0 } group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$entry"
}
[ "$(entry_value Type)" = Application ] || fail "desktop entry Type is '$(entry_value Type)'"
[ "$(entry_value Name)" = Kestrune ] || fail "desktop entry Name is '$(entry_value Name)'"
[ -n "$(entry_value Comment)" ] || fail "desktop entry has no Comment"
[ "$(entry_value Icon)" = kestrune ] || fail "desktop entry Icon is '$(entry_value Icon)', not the installed kestrune.png"
[ "$(entry_value Terminal)" = false ] || fail "desktop entry Terminal is '$(entry_value Terminal)'"
[[ ";$(entry_value Categories)" == *";Game;"* ]] || fail "desktop entry Categories '$(entry_value Categories)' lack Game"
command=$(entry_value Exec)
[ "$command" = kestrune ] || fail "desktop entry Exec is '$command'"
found=$(PATH=$root/usr/games command -v "$command") || fail "'$command' is not a command in the package's /usr/games"
[ "$(readlink -f "$found")" = "$(readlink -f "$program")" ] || fail "'$command' leads to $(readlink -f "$found")"

# ---- cmake --install into a prefix of its own ----
# It writes install_manifest.txt into the build directory: keep the one a player may need.
manifest=$package_build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"
cmake --install "$package_build" --prefix "$work/prefix" >"$work/install.log" 2>&1
installed=$?
cp "$manifest" "$work/manifest" 2>/dev/null
if [ -f "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
[ "$installed" -eq 0 ] || { cat "$work/install.log"; fail "cmake --install failed"; }
(cd "$work/prefix" && find . ! -type d -printf '%M %p %l\n' | sed 's/ *$//' | sort -k2) >"$work/prefix-tree"
diff -u - "$work/prefix-tree" <<'EOF' || fail "cmake --install gave another tree"
lrwxrwxrwx ./bin/kestrune ../lib/kestrune/kestrune
-rw-r--r-- ./lib/kestrune/explode.wav
-rwxr-xr-x ./lib/kestrune/kestrune
-rw-r--r-- ./lib/kestrune/shoot.wav
-rw-r--r-- ./share/applications/kestrune.desktop
-rw-r--r-- ./share/icons/hicolor/16x16/apps/kestrune.png
-rw-r--r-- ./share/icons/hicolor/32x32/apps/kestrune.png
EOF
# What the manifest lists is what uninstalling removes: every file, and nothing else.
diff -u <(cd "$work/prefix" && find "$PWD" ! -type d | sort) <(sort "$work/manifest") \
    || fail "install_manifest.txt does not list exactly the installed files"
[ "$(readlink -f "$work/prefix/bin/kestrune")" = "$work/prefix/lib/kestrune/kestrune" ] \
    || fail "bin/kestrune leads to $(readlink -f "$work/prefix/bin/kestrune")"

# ---- Play it ----
kestrune_start_xvfb || fail "no X server"
home=$work/home
mkdir -p "$home" "$work/config"
mkdir -m 700 "$work/runtime"
# A clean environment: nothing of the caller's desktop, Qt or audio settings comes in.
env -i DISPLAY="$DISPLAY" HOME="$home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    PATH="$root/usr/games:/usr/bin:/bin" LANG=C.UTF-8 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
    "$command" >"$work/game.log" 2>&1 &
game_pid=$!

window=$(kestrune_wait_window '^Kestrune$' 20) || fail "the installed game showed no window"
[ "$(xdotool getwindowpid "$window" 2>/dev/null)" = "$game_pid" ] || fail "the window found is another program's"
[ "$(readlink -f "/proc/$game_pid/exe")" = "$(readlink -f "$program")" ] || fail "the command did not run the packaged program"

# The title screen: the art, and the prompt drawn in white on the art's black strip under it.
# The title picture sits at (188, 126) in the client area and the prompt's box at (32, 184) in it.
kestrune_screenshot "$window" "$work/title.ppm" || fail "no screenshot"
[ "$(identify -format '%wx%h' "$work/title.ppm")" = 695x452 ] || fail "the window is $(identify -format '%wx%h' "$work/title.ppm")"
[ "$(convert "$work/title.ppm" -crop 137x16+220+310 +repage -format '%[fx:maxima]' info:)" = 1 ] \
    || fail "the title prompt was not drawn: no font?"
[ "$(convert "$work/title.ppm" -crop 320x184+188+126 +repage -format '%[fx:maxima]' info:)" = 1 ] \
    || fail "the title picture is not shown"
# The window carries the program's icon in both sizes.
icon_sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
[ "$icon_sizes" = "Icon (16 x 16) Icon (32 x 32) " ] || fail "the window's icons are: $icon_sizes"

# Play starts with Enter; holding Space fires, which plays shoot.wav from beside the program.
xdotool key --window "$window" Return 2>/dev/null
sleep 0.3
[ -z "$(tr -d '\0' <"$work/audio.raw" 2>/dev/null | head -c 1)" ] || fail "sound before any shot"
sounded() { [ -n "$(tr -d '\0' <"$work/audio.raw" | head -c 1)" ]; }
xdotool keydown --window "$window" space 2>/dev/null
for _ in $(seq 50); do
    sounded && break
    sleep 0.1
done
xdotool keyup --window "$window" space 2>/dev/null
sounded || fail "no sound was played: shoot.wav not found beside the program?"

# Everything the running game has mapped (libraries, Qt's plugins, fonts) must belong to a
# package reached from Depends, so a system without recommends has it too.
awk '$6 ~ /^\// { print $6 }' "/proc/$game_pid/maps" | sort -u | grep -v "^$work/" >"$work/mapped"
grep -q 'plugins/platforms/libqxcb' "$work/mapped" || fail "Qt's xcb plugin is not among the mapped files"
# Merged /usr: dpkg knows some files by their /lib or /bin name.
sed -E 's#^/usr/(lib|lib64|bin|sbin)/#/\1/#' "$work/mapped" | sort -u >"$work/aliases"
dpkg -S $(cat "$work/mapped" "$work/aliases") 2>/dev/null | grep -v '^diversion' >"$work/owners"
while read -r path; do
    alias=$(sed -E 's#^/usr/(lib|lib64|bin|sbin)/#/\1/#' <<<"$path")
    owners=$(awk -v a="$path" -v b="$alias" '{ i = index($0, ": /"); p = substr($0, i + 2) } p == a || p == b { print substr($0, 1, i - 1) }' "$work/owners" | head -n 1)
    if [ -z "$owners" ]; then
        # Caches made on this machine and shared memory belong to no package.
        case $path in /var/cache/* | *.cache | /memfd:* | /dev/* | /SYSV*) ;; *) echo "$path" >>"$work/unowned" ;; esac
        continue
    fi
    tr ',' '\n' <<<"$owners" | sed 's/^ *//; s/:.*//' | head -n 1
done <"$work/mapped" | sort -u >"$work/needed"
[ ! -s "$work/unowned" ] || fail "mapped files that no package owns: $(tr '\n' ' ' <"$work/unowned")"

# The packages that Depends brings in, following Pre-Depends and Depends of what is installed;
# of alternatives, those installed here; essential packages are always there.
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' \
    | awk -F'\t' -v start="$depends" '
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
            names(start, top)
            for (w in top) visit(w)
            for (r in reached) print r
        }' | sort -u >"$work/reached"
missing=$(comm -23 "$work/needed" "$work/reached" | tr '\n' ' ')
[ -z "$missing" ] || fail "the game uses files of packages that Depends does not bring in: $missing"
echo "The running game used files of $(wc -l <"$work/needed") packages, all reached from Depends"

# Escape ends the game with status 0.
xdotool key --window "$window" Escape 2>/dev/null
for _ in $(seq 100); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$game_pid" 2>/dev/null && fail "the game did not end on Escape"
wait "$game_pid"
status=$?
game_pid=
[ "$status" -eq 0 ] || fail "the game ended with status $status"

echo "PASS: the package installs a game that starts from its command, shows its title, plays its sounds and ends on Escape"
