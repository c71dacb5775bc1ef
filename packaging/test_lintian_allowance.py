"""lintian's one allowed warning, and every other error or warning refused."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lintian_allowance as allowance  # noqa: E402

HOMEPAGE = "W: kestrune: appstream-metadata-validation-failed Validation failed: url-homepage-missing"


class Judge(unittest.TestCase):
    cases = {
        "nothing at all": ([], allowance.CLEAN),
        "pedantic and information only": (["P: kestrune source: no-homepage-field",
                                           "I: kestrune: hardening-no-fortify-functions",
                                           "N:", "N:   Some explanation."], allowance.CLEAN),
        "the homepage warning alone": ([HOMEPAGE, "I: kestrune: spelling"], allowance.ALLOWED_IF_VALID),
        "the homepage warning, prefixed": (["lintian: " + HOMEPAGE], allowance.ALLOWED_IF_VALID),
        "the same tag as an error": (["E: kestrune: appstream-metadata-validation-failed x"],
                                     allowance.ALLOWED_IF_VALID),
        "another warning beside it": ([HOMEPAGE, "W: kestrune: binary-without-manpage usr/games/x"],
                                      allowance.REFUSED),
        "an error alone": (["E: kestrune source: source-is-missing [x.js]"], allowance.REFUSED),
        "a warning of the changes file": (["W: kestrune changes: bad-distribution-in-changes-file x"],
                                          allowance.REFUSED),
        "a tag whose name only begins like the allowed one": (
            ["W: kestrune: appstream-metadata-validation-failed-badly"], allowance.REFUSED),
    }

    def test_cases(self):
        for name, (lines, verdict) in self.cases.items():
            with self.subTest(name):
                self.assertEqual(allowance.judge(lines)[0], verdict)

    def test_names_the_warnings_it_refuses_and_not_the_allowed_one(self):
        other = "W: kestrune: binary-without-manpage usr/games/x"
        self.assertEqual(allowance.judge([HOMEPAGE, other]), (allowance.REFUSED, [other]))


if __name__ == "__main__":
    unittest.main()
