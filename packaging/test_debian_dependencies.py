"""The dependency closure and the owners of the game's mapped files, on small made-up systems."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debian_dependencies as dependencies  # noqa: E402


def status(*rows):
    """dpkg-query's lines from (abbrev, package, essential, provides, relations) rows."""
    return "".join("\t".join(row) + "\n" for row in rows)


SYSTEM = status(
    ("ii ", "kestrune", "no", "", "libc6 (>= 2.34), libqt6gui6t64 | libqt6gui6, fonts-dejavu-core, "),
    ("ii ", "libc6", "no", "", ", libgcc-s1"),
    ("ii ", "libgcc-s1", "no", "", ", libc6"),                      # a cycle
    ("ii ", "libqt6gui6t64", "no", "libqt6gui6 (= 6.8.2)", ", qt6-qpa-plugins, libfontconfig1:any"),
    ("ii ", "qt6-qpa-plugins", "no", "", ", libxkbcommon0 [amd64]"),
    ("ii ", "libxkbcommon0", "no", "", ", "),
    ("ii ", "libfontconfig1", "no", "", ", fontconfig-config"),
    ("ii ", "fontconfig-config", "no", "", ", fonts-dejavu-core | ttf-font"),
    ("ii ", "fonts-dejavu-core", "no", "ttf-font", ", "),
    ("ii ", "fonts-liberation", "no", "ttf-font", ", "),            # another provider, installed
    ("ii ", "dash", "yes", "", ", "),                               # essential: always there
    ("ii ", "libunrelated", "no", "", ", "),                        # nothing leads here
    ("rc ", "libremoved", "no", "", ", "),                          # removed, config kept
    ("ii ", "libpulse0", "no", "", ", "),
)


class Closure(unittest.TestCase):
    def test_reaches_through_depends_alternatives_virtual_packages_and_cycles(self):
        reached = dependencies.reached(SYSTEM)
        self.assertTrue({"kestrune", "libc6", "libgcc-s1", "libqt6gui6t64", "qt6-qpa-plugins",
                         "libxkbcommon0", "libfontconfig1", "fontconfig-config",
                         "fonts-dejavu-core", "fonts-liberation", "dash"} <= reached)

    def test_leaves_out_what_nothing_leads_to_and_what_is_not_installed(self):
        reached = dependencies.reached(SYSTEM)
        for name in ("libunrelated", "libremoved", "libpulse0", "ttf-font", "libqt6gui6"):
            self.assertNotIn(name, reached)

    def test_a_dependency_not_installed_is_not_reached(self):
        reached = dependencies.reached(status(("ii ", "kestrune", "no", "", "libabsent, libc6"),
                                              ("ii ", "libc6", "no", "", ", ")))
        self.assertEqual(reached, {"kestrune", "libc6"})

    def test_nothing_installed_reaches_nothing_but_the_essential(self):
        self.assertEqual(dependencies.reached(status(("ii ", "dash", "yes", "", ", "))), {"dash"})


SEARCH = """\
libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6
libqt6gui6t64:amd64, libqt6gui6-extra:amd64: /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6
diversion by dash from: /bin/sh
fonts-dejavu-core: /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
libpulse0:amd64: /usr/lib/x86_64-linux-gnu/libpulse.so.0
"""


class Owners(unittest.TestCase):
    def test_owners_by_their_name_or_their_name_outside_usr(self):
        packages, unowned = dependencies.owners(
            ["/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6",
             "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"], SEARCH)
        self.assertEqual(packages, {"libc6", "libqt6gui6t64", "fonts-dejavu-core"})
        self.assertEqual(unowned, [])

    def test_unowned_files_except_caches_and_shared_memory(self):
        packages, unowned = dependencies.owners(
            ["/opt/stray/libstray.so", "/var/cache/fontconfig/x.cache-9", "/home/u/.local/fonts.cache", "/home/u/.cache/stray.so",
             "/memfd:pulseaudio (deleted)", "/dev/shm/pulse-shm-1", "/SYSV00000000"], SEARCH)
        self.assertEqual(packages, set())
        self.assertEqual(unowned, ["/opt/stray/libstray.so", "/home/u/.cache/stray.so"])


class Command(unittest.TestCase):
    def run_main(self, mapped):
        with tempfile.TemporaryDirectory() as scratch:
            paths = []
            for name, text in (("status", SYSTEM), ("mapped", "\n".join(mapped) + "\n"), ("owners", SEARCH)):
                paths.append(os.path.join(scratch, name))
                with open(paths[-1], "w", encoding="utf-8") as file:
                    file.write(text)
            said = io.StringIO()
            with contextlib.redirect_stdout(said):
                status = dependencies.main(paths)
            return status, said.getvalue()

    def test_passes_when_every_owner_is_reached(self):
        self.assertEqual(self.run_main(["/usr/lib/x86_64-linux-gnu/libc.so.6"]),
                         (0, "The running game used files of 1 packages, all reached from its Depends\n"))

    def test_fails_on_a_package_that_depends_does_not_bring_in(self):
        self.assertEqual(self.run_main(["/usr/lib/x86_64-linux-gnu/libc.so.6",
                                        "/usr/lib/x86_64-linux-gnu/libpulse.so.0"]),
                         (1, "the game uses files of packages that Depends does not bring in: libpulse0\n"))

    def test_fails_on_a_file_that_no_package_owns(self):
        self.assertEqual(self.run_main(["/opt/stray/libstray.so"]),
                         (1, "mapped files that no package owns: /opt/stray/libstray.so\n"))


if __name__ == "__main__":
    unittest.main()
