# shellcheck shell=bash
# Sourced by the commands that test in a fresh Debian root (test-release, test-arch): making the
# root, entering it, and taking it down again. Each function takes what it works on as
# arguments and runs as root.

# Prints the id of a tree object of REPO's working tree as `git add -A` would make it, written
# through a scratch index so that the real one is left alone. Plain HEAD would test only what is
# committed; this tests the change in hand, and on a clean checkout (CI) it is HEAD exactly.
#   kestrune_export_tree REPO
kestrune_export_tree() {
    local repo=$1 scratch_index tree
    git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
        { echo "the tree is exported with git: run this from a clone" >&2; return 1; }
    scratch_index=$(mktemp)
    cp "$(git -C "$repo" rev-parse --path-format=absolute --git-path index)" "$scratch_index"
    tree=$(cd "$repo" && GIT_INDEX_FILE="$scratch_index" git add -A && GIT_INDEX_FILE="$scratch_index" git write-tree)
    rm -f "$scratch_index"
    echo "$tree"
}

# Prints what TREE is, for the report: "commit abc1234", and "with the working tree's changes"
# when it is not HEAD's tree.
#   kestrune_describe_tree REPO TREE
kestrune_describe_tree() {
    local repo=$1 tree=$2 head
    head=$(git -C "$repo" rev-parse --short HEAD)
    if [ "$tree" = "$(git -C "$repo" rev-parse 'HEAD^{tree}')" ]; then
        echo "commit $head"
    else
        echo "commit $head with the working tree's changes"
    fi
}

# Makes a root of SUITE in the empty directory ROOT with mmdebstrap --variant=apt and the
# further mmdebstrap options given, its output in LOG (shown when it fails). Unstable's Release
# file may be served from a snapshot past its Valid-Until date; mmdebstrap keeps the option in
# the root's apt configuration, for the installs inside.
#   kestrune_make_root SUITE ROOT LOG [MMDEBSTRAP-OPTION...]
kestrune_make_root() {
    local suite=$1 root=$2 log=$3
    shift 3
    local options=(--variant=apt "$@")
    [ "$suite" = sid ] && options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    # shellcheck disable=SC2086 # KESTRUNE_MIRROR is one word or none
    if ! mmdebstrap "${options[@]}" "$suite" "$root" ${KESTRUNE_MIRROR:-} >"$log" 2>&1; then
        cat "$log" >&2
        echo "mmdebstrap could not make the root; its output is above and in $log" >&2
        return 1
    fi
}

# Readies ROOT to be entered with chroot: the machine's name servers, no services started by
# packages installed inside, and /proc, /sys, /dev and /dev/pts bound in.
#   kestrune_enter_root ROOT
kestrune_enter_root() {
    local root=$1 dir
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    for dir in proc sys dev dev/pts; do
        mount --bind "/$dir" "$root/$dir"
    done
}

# Ends every process whose root directory is ROOT or in it (servers the tests started, a build
# still running): SIGTERM, then SIGKILL, waiting a few seconds for each. What is still running
# is a fault of what ran there: named once, on standard error.
#   kestrune_end_root_processes ROOT
kestrune_end_root_processes() {
    local root=$1 signal round pid target named='' pids=()
    for signal in TERM TERM TERM KILL KILL; do
        pids=()
        for pid in /proc/[0-9]*; do
            target=$(readlink "$pid/root" 2>/dev/null) || continue
            { [ "$target" = "$root" ] || [ "${target#"$root"/}" != "$target" ]; } && pids+=("${pid#/proc/}")
        done
        [ ${#pids[@]} -eq 0 ] && return 0
        [ -n "$named" ] || echo "Still running in the root, now ended: $(for pid in "${pids[@]}"; do
            printf '[%s] ' "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -c1-100)"; done)" >&2
        named=1
        kill -"$signal" "${pids[@]}" 2>/dev/null || true
        for round in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "${pids[@]}" 2>/dev/null || break
            sleep 0.5
        done
    done
    echo "Processes still running in $root after SIGKILL: ${pids[*]}" >&2
    return 1
}

# Undoes every mount under ROOT, innermost first, and removes it. A mount that will not go keeps
# the root on disk, said in one line: removing files through a bound /dev would remove the
# machine's own.
#   kestrune_remove_root ROOT
kestrune_remove_root() {
    local root=$1 round mounts target
    for round in 1 2 3; do
        mounts=$(awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r)
        [ -z "$mounts" ] && break
        while read -r target; do
            umount "$target" 2>/dev/null || [ "$round" -lt 3 ] || umount -l "$target" || true
        done <<<"$mounts"
    done
    if [ -n "$(awk -v r="$root" '$5 == r || index($5, r "/") == 1' /proc/self/mountinfo)" ]; then
        echo "Left $root on disk: something is still mounted in it" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}
