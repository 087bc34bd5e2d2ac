#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""`cmake --install` into a fresh prefix: the programs land in bin/, the scenes and their
schema in share/tessel/scenes, the manual pages in share/man/man1, and the installed
programs read the installed scenes from a folder that holds none.

Usage: install_test.py CMAKE BUILD_DIR
"""

import glob
import os
import subprocess
import sys
import tempfile
import unittest

CMAKE = ""
BUILD_DIR = ""
PROGRAMS = ["tessel", "tessel-check"]


def run(command, cwd=None):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.prefix = os.path.join(self.temp.name, "prefix")
        installed = run([CMAKE, "--install", BUILD_DIR, "--prefix", self.prefix])
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.scenes = os.path.join(self.prefix, "share", "tessel", "scenes")
        # A working folder of its own, with the output folder tessel expects, but no scenes.
        self.work = os.path.join(self.temp.name, "work")
        os.makedirs(os.path.join(self.work, "created_images"))

    def tearDown(self):
        self.temp.cleanup()

    def test_installs_the_programs_the_scenes_and_the_schema(self):
        for program in PROGRAMS:
            path = os.path.join(self.prefix, "bin", program)
            self.assertTrue(os.access(path, os.X_OK), path)
        for scene in ["default_scene.json", "three_spheres.json", os.path.join("schema", "scene.schema.json")]:
            self.assertTrue(os.path.isfile(os.path.join(self.scenes, scene)), scene)
        for program in PROGRAMS:
            page = os.path.join(self.prefix, "share", "man", "man1", program + ".1")
            self.assertTrue(os.path.isfile(page), page)

    def test_installed_tessel_renders_an_installed_scene(self):
        tessel = os.path.join(self.prefix, "bin", "tessel")
        scene = os.path.join(self.scenes, "three_spheres.json")
        result = run([tessel, "-j", scene, "-wi", "128", "-hi", "128", "-p", "1"], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.work, "created_images", "default.ppm"), encoding="ascii") as image:
            self.assertEqual(image.read(15), "P3\n128 128\n255\n")

    def test_installed_tessel_check_finds_the_installed_scenes_clean(self):
        # Every .json of the folder, as a shell's glob gives them: the schema is not among them.
        check = os.path.join(self.prefix, "bin", "tessel-check")
        scenes = sorted(glob.glob(os.path.join(self.scenes, "*.json")))
        self.assertEqual([os.path.basename(scene) for scene in scenes], ["default_scene.json", "three_spheres.json"])
        result = run([check] + scenes, cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_installed_tessel_without_a_scene_looks_in_the_current_folder(self):
        tessel = os.path.join(self.prefix, "bin", "tessel")
        result = run([tessel, "-wi", "128", "-hi", "128", "-p", "1"], cwd=self.work)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Failed to load spheres from JSON", result.stderr)
        self.assertIn("./scenes/default_scene.json", result.stderr)


if __name__ == "__main__":
    CMAKE, BUILD_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
