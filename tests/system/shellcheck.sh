#!/usr/bin/env bash
# Every shell script of the project passes shellcheck at warning level: the files named *.sh
# and every other file that starts with a #! line naming sh or bash (scripts/*, .ci/run,
# debian/tests/*), build directories and git's own left out. Sourced files are followed (-x)
# from where they are sourced, their names in "# shellcheck source=" beside the line taken
# from the sourcing script's directory, and checked on their own as well.
# Usage: shellcheck.sh SOURCE_DIR
# Exits 77 (skipped) where shellcheck is not installed; the test command installs it.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
command -v shellcheck >/dev/null || { echo "shellcheck is not installed (apt-get install shellcheck): skipped"; exit 77; }

cd "$source_dir"
scripts=()
while IFS= read -r -d '' file; do
    case $file in
    *.sh) scripts+=("$file") ;;
    *)
        first=
        IFS= read -r first <"$file" 2>/dev/null || true
        [[ "$first" =~ ^\#\!(/usr)?/bin/(env\ )?(ba)?sh(\ |$) ]] && scripts+=("$file")
        ;;
    esac
done < <(find . \( -name .git -o -name 'build*' \) -prune -o -type f -print0 | sort -z)
[ ${#scripts[@]} -gt 10 ] || { echo "FAIL: found only ${#scripts[@]} scripts under $source_dir: ${scripts[*]}" >&2; exit 1; }

if ! shellcheck -x -P SCRIPTDIR -S warning -f gcc "${scripts[@]}"; then
    echo "FAIL: shellcheck $(shellcheck --version | sed -n 's/^version: //p') finds the warnings above in the project's scripts" >&2
    exit 1
fi
echo "shellcheck $(shellcheck --version | sed -n 's/^version: //p'): no warning in ${#scripts[@]} scripts"
