#!/usr/bin/env python3
"""Which of lintian's errors and warnings the project lets pass.

One warning is known and allowed: the project has no homepage yet, which AppStream 1.0
(Debian 13 on) wants, and lintian gives no way to lower that one check. It passes only where it
is the sole error or warning, and the caller then still has to show the metainfo valid once
that check alone is lowered (appstreamcli validate-tree --override=url-homepage-missing=info).

Usage: lintian_allowance.py TAGS
  TAGS  lintian's output, one tag a line ("W: kestrune: some-tag ...")
Exits 0 when there is no error or warning, 3 when the allowed one is the only one, and 1
otherwise, printing the others.
"""

import re
import sys

ALLOWED = "appstream-metadata-validation-failed"
CLEAN, ALLOWED_IF_VALID, REFUSED = 0, 3, 1

# "E: kestrune source: tag", "W: kestrune: tag extra", with lintian: prefixed or not.
_TAG_LINE = re.compile(r"^(?:lintian: )?([EW]): [^:]+: (\S+)")


def judge(lines):
    """The verdict on lintian's tags, and the errors and warnings that are not allowed."""
    serious = [(line, match.group(2)) for line in lines if (match := _TAG_LINE.match(line))]
    others = [line for line, tag in serious if tag != ALLOWED]
    if others:
        return REFUSED, others
    if serious:
        return ALLOWED_IF_VALID, []
    return CLEAN, []


def main(arguments):
    if len(arguments) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(arguments[0], encoding="utf-8") as tags:
        verdict, others = judge(tags.read().splitlines())
    for line in others:
        print(line)
    return verdict


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
