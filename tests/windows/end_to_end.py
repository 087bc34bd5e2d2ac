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
        # A Windows path in a message reads as it was typed.
        status, _, stderr = run(self.tessel, ["-j", r"scenes\missing", "-fn", "out.ppm"], self.work)
        self.assertEqual(status, 1)
        self.assert_log(stderr, [r"Failed to load spheres from JSON: cannot open scenes\\missing\.json: [^\n]+"])
        self.assertEqual(os.listdir(self.work), [])

    def test_a_utf16_scene_is_refused_naming_the_encoding_and_the_fix(self):
        check = os.path.join(BUILD_DIR, "check", "tessel-check.exe")
        for encoding, name in (("utf-16-le", "little-endian"), ("utf-16-be", "big-endian")):
            with self.subTest(encoding):
                with open(os.path.join(self.work, "scene.json"), "wb") as scene:
                    scene.write("\ufeff{\"Spheres\": []}".encode(encoding))
                fix = "scene.json:1:1: the file is UTF-16 (" + name + "); save it as UTF-8"
                status, _, stderr = run(self.tessel, ["-j", "scene.json", "-fn", "out.ppm"], self.work)
                self.assertEqual(status, 1)
                self.assert_log(stderr, ["Failed to load spheres from JSON: " + re.escape(fix) +
                                         re.escape("; check the whole file with: tessel-check scene.json")])
                status, stdout, stderr = run(check, ["scene.json"], self.work)
                self.assertEqual(status, 2)
                self.assertIn(fix, stdout + stderr)
        self.assertEqual(os.listdir(self.work), ["scene.json"])

    def test_an_image_held_open_by_a_viewer_is_kept_beside_it_whole(self):
        seeded = os.path.join(BUILD_DIR, "tests", "windows", "tessel_seeded.exe")
        render = ["7", "lanes", "-j", self.scene, "-wi", "128", "-hi", "128"]
        status, _, stderr = run(seeded, render + ["-fn", "fresh.ppm"], self.work)
        self.assertEqual(status, 0, stderr)
        with open(os.path.join(self.work, "out.ppm"), "wb") as old:
            old.write(b"old image")
        viewer = subprocess.Popen([WINE, os.path.join(BUILD_DIR, "tests", "windows", "hold_open.exe"), "out.ppm"],
                                  cwd=self.work, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(viewer.stdout.readline().strip(), b"held")
            status, _, stderr = run(seeded, render + ["-fn", "out.ppm"], self.work)
        finally:
            viewer.communicate()
        self.assertEqual(status, 1, stderr)
        self.assertRegex(stderr, r"\n" + STAMP + r"Failed to write image: cannot replace out\.ppm: [^\n]+; "
                         r"the new image is kept in out\.unsaved\.ppm\n$")
        with open(os.path.join(self.work, "out.ppm"), "rb") as old:
            self.assertEqual(old.read(), b"old image")
        with open(os.path.join(self.work, "out.unsaved.ppm"), "rb") as kept, \
                open(os.path.join(self.work, "fresh.ppm"), "rb") as fresh:
            self.assertTrue(kept.read() == fresh.read())
        self.assertEqual(sorted(os.listdir(self.work)), ["fresh.ppm", "out.ppm", "out.unsaved.ppm"])

    def test_the_console_is_written_in_place(self):
        # Wine gives a program a console when it runs on a terminal: here a pseudo-terminal of
        # script(1), whose output holds the log lines and the image together.
        if not shutil.which("script"):
            self.skipTest("script(1), which gives Wine a terminal, is not installed")
        command = " ".join([WINE, self.tessel, "-j", self.scene, "-fn", "CON", "-wi", "128", "-hi", "128", "-p", "-1"])
        result = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=self.work, stdin=subprocess.DEVNULL,
                                capture_output=True, check=False)
        shown = result.stdout.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, shown[-500:])
        self.assertIn("Writing image to CON", shown)
        self.assertIn("P3", shown)
        self.assertIn("Rendering complete.", shown)
        self.assertNotIn("Failed", shown)
        self.assertEqual(os.listdir(self.work), [])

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

    def test_check_expands_wildcards_as_windows_programs_do(self):
        # The shells of Windows pass a wildcard on as it is; the folder stays as written.
        check = os.path.join(BUILD_DIR, "check", "tessel-check.exe")
        for name in ["b.json", "a.json", "\u65e5.json", "notes.txt"]:
            shutil.copy(self.scene, os.path.join(self.folder("scenes"), name))
        self.folder("empty")
        status, stdout, stderr = run(check, [r"scenes\*.json", "scenes/?.json"], self.work)
        self.assertEqual(status, 0, stdout + stderr)
        self.assertEqual([line.partition(": ")[0] for line in stdout.splitlines()],
                         [r"scenes\a.json", r"scenes\b.json", "scenes\\\u65e5.json", "scenes/a.json", "scenes/b.json",
                          "scenes/\u65e5.json"])
        # A wildcard that matches nothing is a name like any other, for the error to show.
        status, stdout, _ = run(check, [r"empty\*.json"], self.work)
        self.assertEqual(status, 2)
        self.assertTrue(stdout.startswith("cannot open empty\\*.json: "), stdout)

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
