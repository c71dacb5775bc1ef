#!/bin/bash
# cmake --install into a prefix of its own: exactly the expected tree, every file of it in
# install_manifest.txt (which is what uninstalling removes), the files a desktop reads valid,
# and the game started from the prefix's bin/ shows its title and plays its sounds.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR

set -u
source_dir=$1
build_dir=$2

# shellcheck source=../tests/system/xsession.sh
. "$source_dir/tests/system/xsession.sh"
# shellcheck source=installed_game.sh
. "$source_dir/packaging/installed_game.sh"

for tool in desktop-file-validate appstreamcli man; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (apt-get install desktop-file-utils appstream man-db): skipped"
        exit 77
    fi
done

work=$(mktemp -d)
kestrune_begin_session "$work" none
manifest=$build_dir/install_manifest.txt
cleanup() {
    # Installing writes install_manifest.txt into the build: put back the one a player may need.
    if [ -f "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
    kestrune_end_session
}
trap cleanup EXIT

[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; kestrune_fail "cmake --install failed"; }

(cd "$prefix" && find . ! -type d -printf '%M %p %l\n' | sed 's/ *$//' | sort -k2) >"$work/tree"
diff -u - "$work/tree" <<EOF || kestrune_fail "cmake --install gave another tree"
lrwxrwxrwx ./bin/kestrune ../lib/kestrune/kestrune
-rw-r--r-- ./lib/kestrune/explode.wav
-rwxr-xr-x ./lib/kestrune/kestrune
-rw-r--r-- ./lib/kestrune/shoot.wav
-rw-r--r-- ./share/applications/$KESTRUNE_APPLICATION_ID.desktop
-rw-r--r-- ./share/doc/kestrune/LICENSE
-rw-r--r-- ./share/icons/hicolor/128x128/apps/kestrune.png
-rw-r--r-- ./share/icons/hicolor/16x16/apps/kestrune.png
-rw-r--r-- ./share/icons/hicolor/256x256/apps/kestrune.png
-rw-r--r-- ./share/icons/hicolor/32x32/apps/kestrune.png
-rw-r--r-- ./share/icons/hicolor/48x48/apps/kestrune.png
-rw-r--r-- ./share/icons/hicolor/64x64/apps/kestrune.png
-rw-r--r-- ./share/man/man6/kestrune.6
-rw-r--r-- ./share/metainfo/$KESTRUNE_APPLICATION_ID.metainfo.xml
EOF
(cd "$prefix" && find . -type d ! -perm 755 -printf '%M %p\n') >"$work/odd-directories"
[ ! -s "$work/odd-directories" ] || kestrune_fail "directories not rwxr-xr-x: $(cat "$work/odd-directories")"
diff -u <(cd "$prefix" && find "$PWD" ! -type d | sort) <(sort "$manifest") \
    || kestrune_fail "install_manifest.txt does not list exactly the installed files"
cmp -s "$prefix/share/doc/kestrune/LICENSE" "$source_dir/LICENSE" || kestrune_fail "the installed LICENSE differs"

kestrune_check_installed_files "$work" "$source_dir" "$prefix" lib/kestrune bin

kestrune_start_xvfb || kestrune_fail "no X server"
kestrune_start_installed_game "$work" "$prefix/bin" "$prefix/lib/kestrune/kestrune"
kestrune_quit_installed_game

echo "PASS: cmake --install gives a game that starts from the prefix's bin/, shows its title and plays its sounds"
