#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The scene schema: every scene of the repository passes it, the common mistakes in scene
files fail it, and tessel renders the shipped scenes with their "$schema" key in place.

Usage: scene_schema_test.py SOURCE_DIR TESSEL_BINARY
"""

import copy
import glob
import json
import os
import subprocess
import sys
import tempfile
import unittest

import jsonschema

SOURCE_DIR = ""
TESSEL = ""


def load(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def scene_files():
    return sorted(glob.glob(os.path.join(SOURCE_DIR, "scenes", "*.json")) +
                  glob.glob(os.path.join(SOURCE_DIR, "bench", "*.json")))


class SceneSchemaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = load(os.path.join(SOURCE_DIR, "scenes", "schema", "scene.schema.json"))
        cls.validator = jsonschema.Draft202012Validator(cls.schema)
        cls.example = load(os.path.join(SOURCE_DIR, "scenes", "three_spheres.json"))

    def test_schema_is_valid_draft_2020_12(self):
        jsonschema.Draft202012Validator.check_schema(self.schema)

    def test_every_scene_of_the_repository_passes(self):
        scenes = scene_files()
        self.assertGreaterEqual(len(scenes), 3)
        for path in scenes:
            with self.subTest(scene=os.path.relpath(path, SOURCE_DIR)):
                errors = [error.message for error in self.validator.iter_errors(load(path))]
                self.assertEqual(errors, [])

    def test_mistakes_are_refused(self):
        # Each edit turns the three-sphere example (glass, Lambertian, metal) into a scene
        # that tessel loads without complaint but renders wrongly.
        def rename(key, new_key, path):
            def edit(scene):
                holder = path(scene)
                holder[new_key] = holder.pop(key)
            return edit

        def put(path, key, value):
            def edit(scene):
                path(scene)[key] = value
            return edit

        def drop(path, key):
            def edit(scene):
                del path(scene)[key]
            return edit

        glass = lambda scene: scene["Spheres"][0]
        diffuse = lambda scene: scene["Spheres"][1]
        top = lambda scene: scene
        cases = {
            "misspelt Radius": rename("Radius", "Radious", glass),
            "Sphere for Spheres": rename("Spheres", "Sphere", top),
            "misspelt MaterialType": rename("MaterialType", "MaterialTyp", lambda s: glass(s)["Material"]),
            "colour on the 0-255 scale": put(lambda s: diffuse(s)["Material"], "Color", {"X": 204, "Y": 77, "Z": 77}),
            "MaterialType 3": put(lambda s: glass(s)["Material"], "MaterialType", 3),
            "glass without an index": drop(lambda s: glass(s)["Material"], "RefractiveIndex"),
            "radius 0": put(glass, "Radius", 0),
            "no spheres": put(top, "Spheres", []),
            "fuzz on a Lambertian": put(lambda s: diffuse(s)["Material"], "Fuzz", 0.3),
            "colour on glass": put(lambda s: glass(s)["Material"], "Color", {"X": 1, "Y": 1, "Z": 1}),
            "fuzz above 1": put(lambda s: s["Spheres"][2]["Material"], "Fuzz", 2),
            "Lambertian without a colour": drop(lambda s: diffuse(s)["Material"], "Color"),
            "MaterialType as a string": put(lambda s: glass(s)["Material"], "MaterialType", "2"),
        }
        for name, edit in cases.items():
            with self.subTest(mistake=name):
                scene = copy.deepcopy(self.example)
                edit(scene)
                self.assertFalse(self.validator.is_valid(scene))

    def test_tessel_renders_the_shipped_scenes_ignoring_the_schema_key(self):
        scenes = sorted(glob.glob(os.path.join(SOURCE_DIR, "scenes", "*.json")))
        with tempfile.TemporaryDirectory() as output:
            for path in scenes:
                with self.subTest(scene=os.path.basename(path)):
                    # The schema where the scene's "$schema" leads, from the scene's own folder.
                    named = os.path.join(os.path.dirname(path), load(path)["$schema"])
                    self.assertEqual(os.path.realpath(named),
                                     os.path.realpath(os.path.join(SOURCE_DIR, "scenes", "schema", "scene.schema.json")))
                    image = os.path.join(output, "image.ppm")
                    run = subprocess.run([TESSEL, "-j", path, "-fn", image, "-wi", "128", "-hi", "128", "-p", "1"],
                                         stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertTrue(os.path.getsize(image) > 0)


if __name__ == "__main__":
    SOURCE_DIR, TESSEL = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
