#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every path and command the README shows exists: the files of the repository it names, the
make targets it runs, after the build that makes them the programs and packages it runs or
installs from a build folder (./build/..., ./build-mpi/..., build-package/...,
build-windows/...), and, once that build is installed, the files it names in the installed
tree (<prefix>/..., /usr/share/...). Its links to headings, its own or those of a page of the
repository, each lead to one.

A built file named without its folder (`tessel.exe`, `tessel_<version>_amd64.deb`) stands at
the top of the build folder that makes files of its kind: a name that lives deeper there
must be written with its folder, as the README's reader will look for it where it is written.

Usage: readme_paths_test.py SOURCE_DIR [BUILD_NAME BUILD_DIR [CMAKE]]
With BUILD_NAME (build, build-mpi, build-package or build-windows), the README's paths into that
build folder are looked for in BUILD_DIR, where that build was made. With CMAKE as well, that
build is installed into a temporary prefix, where the README's installed paths are looked for.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = ""
BUILD_NAME = ""
BUILD_DIR = ""
CMAKE = ""
# The build folders the README may name, each checked after the build that makes it.
CHECKED_BUILDS = {"build", "build-mpi", "build-package", "build-windows"}
# Where a built file named without its folder is made, by the end of its name.
BUILT_FILE_FOLDERS = {".exe": "build-windows", ".zip": "build-windows", ".deb": "build-package"}


def readme():
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as file:
        return file.read()


def code_texts(text):
    """The README's code: the lines of its shell blocks and its inline code spans."""
    blocks = re.findall(r"```sh\n(.*?)```", text, re.S)
    spans = re.findall(r"`([^`\n]+)`", re.sub(r"```.*?```", "", text, flags=re.S))
    return [line for block in blocks for line in block.splitlines()] + spans


def as_pattern(path):
    """A glob for a path written with placeholders: <version>, <folder>."""
    return re.sub(r"<[^>]*>", "*", path)


def build_paths(text):
    """(build folder, path inside it) for every path into a build folder the README names."""
    paths = re.findall(r"(?<![\w/.-])(?:\./)?(build(?:-[a-z]+)?)/([\w.<>*/-]*\w)", text)
    for code in code_texts(text):
        for word in code.replace(",", " ").split():
            word = word.strip("\"'();:")
            extension = os.path.splitext(word)[1]
            if "/" not in word and extension in BUILT_FILE_FOLDERS:
                paths.append((BUILT_FILE_FOLDERS[extension], word))
    return paths


def missing_build_paths(text, build_name, build_dir):
    """The README's paths into build_name that build_dir, where it was made, does not hold."""
    return [f"{build}/{rest}" for build, rest in build_paths(text)
            if build == build_name and not glob.glob(os.path.join(build_dir, as_pattern(rest)))]


def installed_paths(text):
    """The paths the README names in an installed tree, each relative to the prefix: those
    under <prefix>/ and, as the Debian package installs under /usr, under /usr/."""
    return re.findall(r"(?:<prefix>|(?<![\w/])/usr)/((?:bin|share)(?:/[\w.<>*/-]*\w)?)", text)


def missing_installed_paths(text, prefix):
    """The README's installed paths that the tree installed in prefix does not hold."""
    return [path for path in installed_paths(text) if not glob.glob(os.path.join(prefix, as_pattern(path)))]


class ReadmePathsTest(unittest.TestCase):
    def test_build_paths_exist_after_their_build(self):
        paths = build_paths(readme())
        self.assertTrue(paths)
        for build, rest in paths:
            self.assertIn(build, CHECKED_BUILDS, f"{build}/{rest}: a build folder no test looks into")
        missing = missing_build_paths(readme(), BUILD_NAME, BUILD_DIR)
        self.assertEqual(missing, [], "the README names these, which the build did not make")

    def test_programs_run_from_a_build_are_executable(self):
        for line in code_texts(readme()):
            for program in re.findall(r"(?:^|\s)\./(build(?:-[a-z]+)?)/([^\s*<]+)(?=\s|$)", line):
                if program[0] == BUILD_NAME and not program[1].endswith(".deb"):
                    path = os.path.join(BUILD_DIR, program[1])
                    self.assertTrue(os.access(path, os.X_OK), f"{line.strip()}: {path} is not a program")

    def test_installed_paths_exist_once_installed(self):
        if not CMAKE:
            self.skipTest("no CMake given to install the build")
        self.assertTrue(installed_paths(readme()))
        with tempfile.TemporaryDirectory() as prefix:
            installed = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix],
                                       capture_output=True, text=True, check=False)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            missing = missing_installed_paths(readme(), prefix)
        self.assertEqual(missing, [], "the README names these in the installed tree, which installing did not make")

    def test_make_targets_exist(self):
        with open(os.path.join(SOURCE_DIR, "Makefile"), encoding="utf-8") as file:
            targets = set(re.findall(r"^([\w-]+):", file.read(), re.M))
        commands = [match for line in code_texts(readme()) for match in re.findall(r"\bmake ([\w-]+)", line)]
        self.assertIn("test", commands)
        for target in commands:
            self.assertIn(target, targets, f"make {target}")

    def test_repository_files_exist(self):
        top = set(os.listdir(SOURCE_DIR))
        text = readme()
        named = [word for code in code_texts(text) for word in code.split()]
        named += re.findall(r"\]\(([^)#:]+)\)", text)  # pictures and links
        for word in named:
            word = word.strip("\"',;:()")
            if word.startswith("./"):
                word = word[2:]
            first = word.split("/")[0]
            if "/" not in word or first not in top or first.startswith("build") or first == "created_images":
                continue
            # A source named without its extension (objects/json_reader) stands for its files.
            found = glob.glob(os.path.join(SOURCE_DIR, as_pattern(word))) or glob.glob(
                os.path.join(SOURCE_DIR, as_pattern(word) + ".*"))
            self.assertTrue(found, f"the README names {word}, which the repository does not hold")


def heading_anchors(text):
    """The anchors a Markdown page's headings get: lower case, punctuation dropped, a hyphen
    for each space."""
    headings = re.findall(r"^#+ (.+)$", re.sub(r"```.*?```", "", text, flags=re.S), re.M)
    return {re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-") for heading in headings}


def broken_links(text, read_page):
    """The links of a page to a heading (#anchor, page.md#anchor) that no heading there has;
    read_page gives the text of another page by its path."""
    broken = []
    for page, anchor in re.findall(r"\]\(([^)#:\s]*)#([^)\s]+)\)", text):
        target = read_page(page) if page else text
        if anchor not in heading_anchors(target):
            broken.append(f"{page}#{anchor}")
    return broken


class ReadmeLinksTest(unittest.TestCase):
    def test_links_lead_to_headings(self):
        def read_page(path):
            with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as file:
                return file.read()

        self.assertEqual(broken_links(readme(), read_page), [])

    def test_a_link_to_a_missing_heading_is_caught(self):
        pages = {"docs/more.md": "# More\n\n## The details\n"}
        text = "## Check a scene\n\n[a](#check-a-scene) [b](#checking) [c](docs/more.md#the-details) [d](docs/more.md#none)\n"
        self.assertEqual(broken_links(text, pages.get), ["#checking", "docs/more.md#none"])


class CheckerFindsWrongPathsTest(unittest.TestCase):
    """The checks above on small READMEs against a made-up Windows build and installed tree:
    a program named in a folder other than its own is caught, however it is written."""

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = self.temp.name
        for path in ["tessel.exe", "check/tessel-check.exe", "tessel-1.0-windows-x86_64.zip",
                     "bin/tessel", "share/tessel/scenes/three_spheres.json"]:
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            open(os.path.join(self.root, path), "w", encoding="ascii").close()

    def tearDown(self):
        self.temp.cleanup()

    def test_a_build_path_is_looked_for_where_it_is_written(self):
        cases = [
            ("```sh\nmake windows  # build-windows/tessel.exe, tessel-check.exe and tessel-<version>-windows-x86_64.zip\n```\n",
             ["build-windows/tessel-check.exe"]),
            ("```sh\nmake windows  # build-windows/tessel.exe, build-windows/check/tessel-check.exe\n```\n", []),
            ("Run `build-windows/tessel-check.exe` on a scene.\n", ["build-windows/tessel-check.exe"]),
            ("Unpacked, `tessel.exe` renders the default scene.\n", []),
            ("```sh\nwine build-windows/check/tessel.exe\n```\n", ["build-windows/check/tessel.exe"]),
        ]
        for text, missing in cases:
            with self.subTest(text=text):
                self.assertEqual(missing_build_paths(text, "build-windows", self.root), missing)

    def test_installed_paths_are_read_under_the_prefix_and_under_usr(self):
        text = ("`<prefix>/bin`, `<prefix>/share/tessel/scenes` and `/usr/share/tessel/scenes/three_spheres.json`;"
                " `PREFIX` defaults to `/usr/local`; `<prefix>/share/tessel/scene.schema.json`\n")
        self.assertEqual(installed_paths(text), ["bin", "share/tessel/scenes", "share/tessel/scenes/three_spheres.json",
                                                 "share/tessel/scene.schema.json"])
        self.assertEqual(missing_installed_paths(text, self.root), ["share/tessel/scene.schema.json"])


if __name__ == "__main__":
    SOURCE_DIR = sys.argv[1]
    if len(sys.argv) > 3:
        BUILD_NAME, BUILD_DIR = sys.argv[2], sys.argv[3]
    if len(sys.argv) > 4:
        CMAKE = sys.argv[4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
