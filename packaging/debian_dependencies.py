#!/usr/bin/env python3
"""Whether every file the running game has mapped comes from a package its Depends brings in.

Usage: debian_dependencies.py STATUS MAPPED OWNERS
  STATUS  dpkg-query -W -f='${db:Status-Abbrev}\\t${Package}\\t${Essential}\\t${Provides}\\t${Pre-Depends}, ${Depends}\\n'
  MAPPED  the paths of the files mapped, one a line
  OWNERS  what dpkg -S says of those paths and of their names outside /usr (merged /usr)
Prints how many packages the game used and exits 0, or says what is wrong and exits 1.
"""

import re
import sys

START = "kestrune"

# Files that belong to no package and need none: caches made on this machine, shared memory.
UNOWNED_ALLOWED = re.compile(r"^(/var/cache/.*|.*\.cache|/memfd:.*|/dev/.*|/SYSV.*)$")


def _names(relations):
    """The package names in a Depends-like field, every alternative included."""
    names = set()
    for clause in relations.split(","):
        for alternative in clause.split("|"):
            # "libc6 (>= 2.34)", "libfoo:any", "bar [amd64]"
            name = re.split(r"[\s(\[:]", alternative.strip(), maxsplit=1)[0]
            if name:
                names.add(name)
    return names


def reached(status_text, start=START):
    """The installed packages reached from `start` through Pre-Depends and Depends.

    Of alternatives and virtual packages, every one installed here counts; essential packages
    are always there, so they count as reached.
    """
    depends = {}
    providers = {}
    result = set()
    for line in status_text.splitlines():
        fields = line.split("\t")
        if len(fields) < 5 or not fields[0].startswith("ii"):
            continue
        package, essential, provides, relations = fields[1], fields[2], fields[3], fields[4]
        depends[package] = relations
        if essential == "yes":
            result.add(package)
        for provided in _names(provides):
            providers.setdefault(provided, set()).add(package)

    seen = set()
    wanted = [start]
    while wanted:
        name = wanted.pop()
        if name in seen:
            continue
        seen.add(name)
        if name in depends:
            result.add(name)
            wanted.extend(_names(depends[name]))
        wanted.extend(providers.get(name, ()))
    return result


def _outside_usr(path):
    """The name dpkg may know a merged-/usr file by."""
    return re.sub(r"^/usr/(lib|lib64|bin|sbin)/", r"/\1/", path)


def owners(mapped_paths, dpkg_search_text):
    """The packages owning the mapped files, and the files no package owns that should be owned."""
    owner_of = {}
    for line in dpkg_search_text.splitlines():
        if line.startswith("diversion"):
            continue
        package_list, separator, path = line.partition(": /")
        if not separator:
            continue
        # "libfoo:amd64, libfoo-extra:amd64: /usr/lib/..." names the first owner first.
        first = package_list.split(",")[0].strip().split(":")[0]
        owner_of.setdefault("/" + path, first)

    packages = set()
    unowned = []
    for path in mapped_paths:
        owner = owner_of.get(path) or owner_of.get(_outside_usr(path))
        if owner:
            packages.add(owner)
        elif not UNOWNED_ALLOWED.match(path):
            unowned.append(path)
    return packages, unowned


def main(arguments):
    if len(arguments) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    status_path, mapped_path, owners_path = arguments
    with open(status_path, encoding="utf-8") as status, open(mapped_path, encoding="utf-8") as mapped, \
            open(owners_path, encoding="utf-8") as search:
        reachable = reached(status.read())
        needed, unowned = owners([line for line in mapped.read().splitlines() if line], search.read())
    missing = sorted(needed - reachable)
    if unowned:
        print("mapped files that no package owns: " + " ".join(unowned))
    if missing:
        print("the game uses files of packages that Depends does not bring in: " + " ".join(missing))
    if unowned or missing:
        return 1
    print(f"The running game used files of {len(needed)} packages, all reached from its Depends")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
