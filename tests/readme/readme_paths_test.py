#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every path and command the README shows exists: the files of the repository it names, the
make targets it runs, and, after the build that makes them, the programs and packages it
runs or installs from a build folder (./build/..., ./build-mpi/..., build-package/...).

Usage: readme_paths_test.py SOURCE_DIR [BUILD_NAME BUILD_DIR]
With BUILD_NAME (build, build-mpi, build-package or build-windows), the README's paths into that build
folder are looked for in BUILD_DIR, where that build was made.
"""

import glob
import os
import re
import sys
import unittest

SOURCE_DIR = ""
BUILD_NAME = ""
BUILD_DIR = ""
# The build folders the README may name, each checked after the build that makes it.
CHECKED_BUILDS = {"build", "build-mpi", "build-package", "build-windows"}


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


class ReadmePathsTest(unittest.TestCase):
    def test_build_paths_exist_after_their_build(self):
        paths = re.findall(r"(?<![\w/.-])(?:\./)?(build(?:-[a-z]+)?)/([\w.<>*/-]*\w)", readme())
        self.assertTrue(paths)
        for build, rest in paths:
            self.assertIn(build, CHECKED_BUILDS, f"{build}/{rest}: a build folder no test looks into")
            if build == BUILD_NAME:
                found = glob.glob(os.path.join(BUILD_DIR, as_pattern(rest)))
                self.assertTrue(found, f"the README names {build}/{rest}, which the build did not make")

    def test_programs_run_from_a_build_are_executable(self):
        for line in code_texts(readme()):
            for program in re.findall(r"(?:^|\s)\./(build(?:-[a-z]+)?)/([^\s*<]+)(?=\s|$)", line):
                if program[0] == BUILD_NAME and not program[1].endswith(".deb"):
                    path = os.path.join(BUILD_DIR, program[1])
                    self.assertTrue(os.access(path, os.X_OK), f"{line.strip()}: {path} is not a program")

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


if __name__ == "__main__":
    SOURCE_DIR = sys.argv[1]
    if len(sys.argv) > 3:
        BUILD_NAME, BUILD_DIR = sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
