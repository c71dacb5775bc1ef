#!/bin/bash
# The Debian package as a distribution builds it and a player installs it, in steps that run in
# order, each in a process of its own, handing on only files in the scratch directory:
#   build          from a copy of the sources, dpkg-source and dpkg-buildpackage build it under
#                  Debian's own flags, running the unit tests as Debian's build daemons do
#   reproducible   a second build, from the source package in another directory, in another
#                  time zone and under another umask, gives the same .deb files byte for byte
#   lintian        no error or warning
#   contents       the package's tree, control fields and hardening
#   install        installed with apt, as a player would
#   installed      the installed files, checked as the desktop's tools read them
#   game           the game started from PATH under a private X server plays its sounds and
#                  uses no file of a package that Depends does not bring in
#   autopkgtest    the package's own autopkgtest (debian/tests/) as Debian's CI runs it
#   purge          purged, and nothing of it left
# Nothing is written into the checkout or beside it. Two runs on one machine take turns at
# installing, through a lock; a failure once the package is installed purges it.
# Usage: debian_package_test.sh [--work DIR] SOURCE_DIR [STEP...]
#   With no STEP, every step in order. --work keeps the scratch directory DIR (made if it is
#   not there) after the run, so that a later run can take up at any step, for example
#   `debian_package_test.sh --work /tmp/deb . build` and then `... --work /tmp/deb . lintian`;
#   without it the scratch directory is a new one, removed at the end.
# Exits 77 (skipped) when it cannot install: not root and no sudo, or a kestrune package that
# is already installed here and that it will not replace.

set -u
usage="usage: debian_package_test.sh [--work DIR] SOURCE_DIR [STEP...]"
steps=(build reproducible lintian contents install installed game autopkgtest purge)
# The steps that need the package installed, and the install lock held meanwhile.
installed_steps=" install installed game autopkgtest purge "

kept_work=
if [ "${1:-}" = --work ]; then
    [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
    kept_work=$2
    shift 2
fi
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
shift
chosen=("$@")
[ ${#chosen[@]} -gt 0 ] || chosen=("${steps[@]}")
for step in "${chosen[@]}"; do
    [[ " ${steps[*]} " == *" $step "* ]] || { echo "no step called $step; the steps: ${steps[*]}" >&2; exit 2; }
done

# shellcheck source=../tests/system/xsession.sh
. "$source_dir/tests/system/xsession.sh"
# shellcheck source=installed_game.sh
. "$source_dir/packaging/installed_game.sh"
# shellcheck source=debian_package_steps.sh
. "$source_dir/packaging/debian_package_steps.sh"

for tool in dpkg-buildpackage dh lintian autopkgtest desktop-file-validate appstreamcli man Xvfb xdotool convert python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (scripts/packages.sh lists what the tests need): skipped"
        exit 77
    fi
done

if [ -n "$kept_work" ]; then
    mkdir -p "$kept_work" || exit 1
    work=$(cd "$kept_work" && pwd)
else
    work=$(mktemp -d)
fi
# apt reads the package as its own unprivileged user.
chmod 755 "$work"

# Until every chosen step has passed, an exit (a failure, Ctrl-C) counts as a failure.
failed=1
cleanup() {
    # A failed check must not leave the game installed on the machine.
    if [ -n "$failed" ] && [ -e "$work/installed" ]; then
        echo "Removing the package after the failure"
        deb_purge "$work" >/dev/null 2>&1
        rm -f "$work/installed"
    fi
    [ -n "$kept_work" ] || rm -rf "$work"
}
trap cleanup EXIT

locked=
for step in "${chosen[@]}"; do
    if [ -z "$locked" ] && [[ "$installed_steps" == *" $step "* ]]; then
        deb_take_install_lock || exit 1
        locked=1
    fi
    echo "-- $step"
    status=0
    ( "deb_step_$step" "$source_dir" "$work" ) || status=$?
    if [ "$status" -eq 77 ]; then
        exit 77
    elif [ "$status" -ne 0 ]; then
        echo "FAIL: the step $step${kept_work:+ (its files are in $work)}" >&2
        exit "$status"
    fi
done
failed=

if [ ${#chosen[@]} -eq ${#steps[@]} ]; then
    echo "PASS: the package builds reproducibly with its unit tests, clean under lintian, installs, plays its sounds from PATH, passes its autopkgtest and purges without a trace"
else
    echo "PASS: ${chosen[*]}${kept_work:+; the files are kept in $work}"
    [ ! -e "$work/installed" ] || echo "kestrune stays installed here until the purge step runs"
fi
