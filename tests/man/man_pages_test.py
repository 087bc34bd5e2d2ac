#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The manual pages as the build made them: groff formats each without a warning (-ww, at
the 80 columns of a terminal), and each program's page describes every option its usage
listing shows.

Usage: man_pages_test.py MAN_DIR PROGRAM...
The page of each PROGRAM is MAN_DIR/<name>.1.
"""

import os
import re
import subprocess
import sys
import unittest

MAN_DIR = ""
PROGRAMS = []


def page_of(program):
    return os.path.join(MAN_DIR, os.path.basename(program) + ".1")


class ManPagesTest(unittest.TestCase):
    def test_pages_format_without_warnings(self):
        for program in PROGRAMS:
            with self.subTest(page=page_of(program)):
                result = subprocess.run(
                    ["groff", "-ww", "-man", "-Tutf8", "-rLL=80n", "-z", page_of(program)],
                    capture_output=True, text=True, check=False)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")

    def test_pages_have_no_placeholder_left(self):
        for program in PROGRAMS:
            with open(page_of(program), encoding="utf-8") as page:
                self.assertNotRegex(page.read(), r"@\w+@", page_of(program))

    def test_pages_describe_every_option_of_the_usage_listing(self):
        for program in PROGRAMS:
            usage = subprocess.run([program, "-h"], capture_output=True, text=True, check=False)
            self.assertEqual(usage.returncode, 0)
            options = re.findall(r"^  -(\w+)", usage.stdout + usage.stderr, re.M)
            with open(page_of(program), encoding="utf-8") as page:
                text = page.read()
            with self.subTest(program=program):
                for option in options + ["h"]:
                    self.assertRegex(text, r"\.B[IR]? \\-" + option + r"\b", f"-{option} in {page_of(program)}")


if __name__ == "__main__":
    MAN_DIR, PROGRAMS = sys.argv[1], sys.argv[2:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
