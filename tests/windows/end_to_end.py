#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The real tessel.exe and tessel-check.exe under Wine: the usage listing and the exit
statuses, the default paths written with backslashes, a render held to the scalar engine's and
to the Linux build's image for one seed, the failures a user meets, the replacement of an
image, and paths in UTF-8.

Usage: end_to_end.py WINE BUILD_DIR SOURCE_DIR [LINUX_TESSEL_SEEDED]
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

WINE = ""
BUILD_DIR = ""
SOURCE_DIR = ""
LINUX_SEEDED = ""
OBJDUMP = "x86_64-w64-mingw32-objdump"

STAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
LISTING_BODY = (
    "  -fn string\n"
    "    \tPath to save file to e.g. C:\\Users\\image_name or .\\created_images\\default.ppm"
    " (default \".\\\\created_images\\\\default.ppm\")\n"
    "  -hi int\n"
    "    \tHeight of the processed image (default 800)\n"
    "  -j string\n"
    "    \tGive the path to a json-file, which gives the 2D scene which will be processed by the ray tracer"
    " (default \".\\\\scenes\\\\default_scene.json\")\n"
    "  -p int\n"
    "    \tNumber of processes for parallelism (default 1)\n"
    "  -t int\n"
    "    \tNumber of threads for parallelism (default 4)\n"
    "  -wi int\n"
    "    \tWidth of the processed image (default 1200)\n"
)


def run(program, args, cwd, one_processor=False):
    """Runs a Windows program; standard error is decoded as UTF-8, as Tessel writes it."""
    command = [WINE, program] + args
    if one_processor:
        # Wine hands the Linux affinity on as the process's affinity mask.
        command = ["taskset", "-c", "0"] + command
    result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, check=False)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.work = self.temp.name
        self.tessel = os.path.join(BUILD_DIR, "tessel.exe")
        self.scene = os.path.join(SOURCE_DIR, "tests", "fixtures", "scenes", "three_spheres.json")

    def tearDown(self):
        self.temp.cleanup()

    def folder(self, *parts):
        path = os.path.join(self.work, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def assert_log(self, stderr, lines):
        """Every line of `stderr` is a stamped log line matching the next of `lines`."""
        self.assertRegex(stderr, "^" + "".join(STAMP + line + r"\n" for line in lines) + "$")

    def test_usage_listing_and_exit_statuses(self):
        status, stdout, stderr = run(self.tessel, ["-h"], self.work, one_processor=True)
        self.assertEqual((status, stdout), (0, ""))
        first, _, body = stderr.partition("\n")
        self.assertRegex(first, r"^Usage of .*tessel\.exe:$")
        self.assertEqual(body, LISTING_BODY)

        for args, line in [
            (["-zzz"], "flag provided but not defined: -zzz"),
            (["-wi", "12.5"], 'invalid value "12.5" for flag -wi: parse error'),
            (["-wi"], "flag needs an argument: -wi"),
        ]:
            with self.subTest(args=args):
                status, stdout, stderr = run(self.tessel, args, self.work, one_processor=True)
                self.assertEqual((status, stdout), (2, ""))
                self.assertEqual(stderr, line + "\n" + first + "\n" + LISTING_BODY)

        status, _, stderr = run(self.tessel, ["-fn", "a"], self.work)
        self.assertEqual(status, 2)
        self.assertTrue(stderr.startswith("panic: Filename must be atleast two characters long!\n"), stderr)
        self.assertEqual(os.listdir(self.work), [])

    def test_the_zip_runs_as_unpacked_with_the_default_paths_and_writes_in_binary_mode(self):
        [zip_path] = glob.glob(os.path.join(BUILD_DIR, "tessel-*-windows-x86_64.zip"))
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(self.work)
        [unpacked] = os.listdir(self.work)
        self.work = os.path.join(self.work, unpacked)
        self.assertEqual(sorted(os.listdir(self.work)),
                         ["LICENSE", "README.md", "created_images", "scenes", "tessel-check.exe", "tessel.exe"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.work, "scenes"))),
                         ["default_scene.json", "schema", "three_spheres.json"])
        self.assertEqual(os.listdir(os.path.join(self.work, "scenes", "schema")), ["scene.schema.json"])
        status, _, stderr = run(os.path.join(self.work, "tessel.exe"), ["-wi", "128", "-hi", "128"], self.work)
        self.assertEqual(status, 0, stderr)
        self.assert_log(stderr, [
            r"Rendering scene\.\.\.",
            r"Tessel Rendering Time: [0-9.]+(ms|s)",
            re.escape(r"Writing image to .\created_images\default.ppm"),
            r"Rendering complete\.",
        ])
        with open(os.path.join(self.work, "created_images", "default.ppm"), "rb") as image:
            data = image.read()
        self.assertTrue(data.startswith(b"P3\n128 128\n255\n"))
        self.assertNotIn(b"\r", data)
        self.assertEqual(data.count(b"\n"), 3 + 128 * 128)

    def test_render_equals_the_scalar_engine_and_the_linux_build(self):
        seeded = os.path.join(BUILD_DIR, "tests", "windows", "tessel_seeded.exe")
        args = ["-j", self.scene, "-wi", "160", "-hi", "128", "-p", "2", "-t", "3"]
        images = {}
        for engine in ["scalar", "lanes", "lanes:AVX3", "lanes:AVX2"]:
            out = os.path.join(self.work, engine.replace(":", "_") + ".ppm")
            status, _, stderr = run(seeded, ["2024", engine] + args + ["-fn", out], self.work)
            if engine.startswith("lanes:") and "does not run" in stderr:
                continue
            self.assertEqual(status, 0, engine + ": " + stderr)
            with open(out, "rb") as image:
                images[engine] = image.read()
        for engine, data in images.items():
            self.assertEqual(data, images["scalar"], engine + " differs from the scalar engine")

        if not LINUX_SEEDED:
            self.skipTest("no Linux build to compare with")
        out = os.path.join(self.work, "linux.ppm")
        linux = subprocess.run([LINUX_SEEDED, "2024", "scalar"] + args + ["-fn", out], capture_output=True, check=False)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        # The two C libraries' pow part for some arguments (Schlick's fifth power); that moves
        # a glass sphere's choice between reflecting and refracting only where a draw falls
        # between the two roundings, which this seed never makes happen.
        with open(out, "rb") as image:
            self.assertEqual(image.read(), images["scalar"])

    def test_the_programs_need_no_library_beside_them(self):
        # Only libraries every Windows has; MinGW's own would have to ship beside the programs.
        for program in [self.tessel, os.path.join(BUILD_DIR, "check", "tessel-check.exe")]:
            dump = subprocess.run([OBJDUMP, "-p", program], capture_output=True, text=True, check=True).stdout
            libraries = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
            self.assertLessEqual(libraries, {"kernel32.dll", "msvcrt.dll", "shell32.dll"}, program)

    def test_missing_scene_fails_before_rendering_and_creates_nothing(self):
        status, _, stderr = run(self.tessel, ["-j", "missing", "-fn", "out.ppm"], self.work)
        self.assertEqual(status, 1)
        self.assert_log(stderr, [r'Failed to load spheres from JSON: cannot open "missing\.json": [^\n]+'])
        self.assertEqual(os.listdir(self.work), [])

    def test_missing_output_folder_fails_after_rendering(self):
        status, _, stderr = run(self.tessel, ["-j", self.scene, "-fn", r"nowhere\out.ppm", "-wi", "128", "-hi", "128"],
                                self.work)
        self.assertEqual(status, 1)
        self.assertRegex(stderr, r"Writing image to nowhere\\out\.ppm\n" + STAMP +
                         r'Failed to create file: cannot create "nowhere\\\\out\.ppm": [^\n]+\n$')
        self.assertEqual(os.listdir(self.work), [])

    def test_existing_image_is_replaced_and_nothing_is_left_beside_it(self):
        images = self.folder("images")
        with open(os.path.join(images, "old.ppm"), "wb") as old:
            old.write(b"old image")
        status, _, stderr = run(self.tessel, ["-j", self.scene, "-fn", r"images\old.ppm", "-wi", "128", "-hi", "128"],
                                self.work)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(os.listdir(images), ["old.ppm"])
        with open(os.path.join(images, "old.ppm"), "rb") as image:
            self.assertTrue(image.read().startswith(b"P3\n128 128\n255\n"))

    def test_a_device_is_written_in_place(self):
        status, _, stderr = run(self.tessel, ["-j", self.scene, "-fn", "NUL", "-wi", "128", "-hi", "128"], self.work)
        self.assertEqual(status, 0, stderr)
        self.assertIn("Writing image to NUL\n", stderr)
        self.assertEqual(os.listdir(self.work), [])

    def test_ctrl_c_while_writing_keeps_the_old_image_and_leaves_nothing_beside_it(self):
        # Wine turns SIGINT into the console's Ctrl-C event. A negative process count renders
        # nothing, so the writing of a large black image starts at once and lasts a while.
        with open(os.path.join(self.work, "out.ppm"), "wb") as old:
            old.write(b"old image")
        process = subprocess.Popen([WINE, self.tessel, "-j", self.scene, "-fn", "out.ppm", "-wi", "3840", "-hi", "2160",
                                    "-p", "-1"], cwd=self.work, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 120
        while not glob.glob(os.path.join(self.work, ".tessel-*.tmp")):
            self.assertIsNone(process.poll(), "ended before writing")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.002)
        os.kill(process.pid, signal.SIGINT)
        stderr = process.communicate()[1].decode("utf-8")
        if "Rendering complete." in stderr:
            self.skipTest("the image was whole before Ctrl-C arrived")
        self.assertEqual(os.listdir(self.work), ["out.ppm"])
        with open(os.path.join(self.work, "out.ppm"), "rb") as image:
            self.assertEqual(image.read(), b"old image")

    def test_paths_in_utf8(self):
        scene_folder = "sc\u00e8nes"
        shutil.copy(self.scene, os.path.join(self.folder(scene_folder), "\u65e5\u672c.json"))
        self.folder("\u753b\u50cf")
        output = "\u753b\u50cf\\caf\u00e9"
        status, _, stderr = run(self.tessel, ["-j", scene_folder + "\\\u65e5\u672c", "-fn", output, "-wi", "128",
                                              "-hi", "128"], self.work)
        self.assertEqual(status, 0, stderr)
        self.assertIn("Writing image to " + output + ".ppm\n", stderr)
        self.assertEqual(os.listdir(os.path.join(self.work, "\u753b\u50cf")), ["caf\u00e9.ppm"])

    def test_check_reports_on_a_scene_named_in_utf8(self):
        check = os.path.join(BUILD_DIR, "check", "tessel-check.exe")
        shutil.copy(self.scene, os.path.join(self.work, "\u65e5\u672c.json"))
        status, stdout, _ = run(check, ["\u65e5\u672c.json"], self.work)
        self.assertEqual(status, 0, stdout)
        self.assertIn("\u65e5\u672c.json", stdout)
        status, _, stderr = run(check, [], self.work)
        self.assertEqual(status, 2)
        self.assertTrue(stderr.startswith("Usage: tessel-check"), stderr)


if __name__ == "__main__":
    WINE, BUILD_DIR, SOURCE_DIR = sys.argv[1:4]
    LINUX_SEEDED = sys.argv[4] if len(sys.argv) > 4 else ""
    unittest.main(argv=sys.argv[:1], verbosity=2)
