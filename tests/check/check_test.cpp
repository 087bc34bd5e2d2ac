// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "check/scene_check.h"
#include "check/view.h"
#include "driver/scene_loader.h"
#include "renderer/renderer.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitized.h"

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

// Runs the tessel-check program as a child process on scene files and compares its standard
// output, standard error and exit status with exact text. Most scenes are written to a temporary
// directory that is also the working directory, so reports name plain files such as scene.json. A
// table covers the wording and position of findings; later tests compare the program with tessel
// itself and with the values its loader yields, then cover the limit on listed findings, failing
// output, exhausted memory and the command line. The expected status is 0 for a clean scene, 1 for
// warnings, and 2 when a scene does not load or the program cannot do its work.
ProcessResult RunCheck(const std::vector<std::string>& args, const std::string& workingDirectory = "") {
    return testsupport::RunProcess(TESSEL_CHECK_BINARY, args, workingDirectory);
}

// Runs tessel-check behind a shell that first runs `prelude`, e.g. to set a limit or
// redirect its output.
ProcessResult RunCheckBehind(const std::string& prelude, const std::vector<std::string>& args,
                             const std::string& workingDirectory) {
    // With sh -c, the word after the script becomes $0 and the rest become "$@", so "sh" only
    // fills the first place and the binary with its arguments is what exec runs. The quotes keep
    // an argument with spaces whole. Because exec replaces the shell, the limits and redirections
    // of the prelude stay in force and the exit status is that of tessel-check.
    std::vector<std::string> all = {"-c", prelude + "\nexec \"$@\"", "sh", TESSEL_CHECK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunProcess("/bin/sh", all, workingDirectory);
}

// Splits at newlines and drops whatever follows the last one: "a\nb" gives just "a", while an
// empty line in the middle is kept as an empty string. A report whose last line lacked its newline
// would therefore come out one line short in the tests that count lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The condition both finds the next newline and ends the loop when there is none; the step
    // then moves past the newline, so no line carries it.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// A scene file and exactly what tessel-check prints for it.
struct Case {
    std::string Name;
    // The bytes of the file, written unchanged. A std::string can hold the NUL bytes of the UTF-16
    // cases, which are built with an explicit length of 6 because a bare literal would end at its
    // first NUL.
    std::string Scene;
    std::string Report;
    // 0 when the report has no findings, 1 when it has warnings alone, 2 when the scene does not
    // load, whatever warnings are listed beside the errors.
    int ExitStatus;
};

// A key or value longer than a report shows, and what it shows of it: 80 characters and "…".
const std::string longKey(200, 'k');
// 152 characters that still read as the number 2, so the value draws the warning for fuzz above 1
// and is also long enough to be cut.
const std::string longFuzz = "2." + std::string(150, '0');
// Counts bytes, which equal characters here because both long texts are ASCII; the three bytes
// added are the UTF-8 form of the ellipsis. The ellipsis is added whatever the length, so pass
// only texts longer than 80 characters.
std::string CutShort(const std::string& text) { return text.substr(0, 80) + "\xE2\x80\xA6"; }

// Written one key to a line where the position matters, so the expected columns are easy to
// count.
const Case cases[] = {
    {"clean scene", R"({"$schema": "./schema/scene.schema.json", "Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}},
  {"Center": {"X": -3, "Y": 0.5, "Z": 1}, "Radius": 0.5, "Material": {"MaterialType": 0, "Color": {"X": 0.8, "Y": 0.3, "Z": 0.3}}},
  {"center": {"x": 3, "y": 1, "z": -1}, "radius": 1, "material": {"materialtype": 1, "color": {"X": 0.8, "Y": 0.8, "Z": 0.8}, "fuzz": 0.2}}
]})",
     "scene.json: 3 spheres (1 Lambertian, 1 Metal, 1 Dielectric), no warnings\n", 0},

    {"misspelt radius", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0},
   "Radious": 1,
   "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}}
]})",
     "scene.json:2:3: Spheres[0].Radius: absent, so 0: the sphere is invisible; give it a \"Radius\"\n"
     "scene.json:3:4: Spheres[0].Radious: unknown key, ignored; did you mean \"Radius\"?\n"
     "scene.json: 1 sphere (1 Dielectric), 2 warnings\n",
     1},

    {"Sphere for Spheres", R"({"Sphere": []})",
     "scene.json:1:1: Spheres: absent: the picture shows the ground and the sky alone; list the spheres under "
     "\"Spheres\"\n"
     "scene.json:1:2: Sphere: unknown key, ignored; did you mean \"Spheres\"?\n"
     "scene.json: 0 spheres, 2 warnings\n",
     1},

    {"empty spheres", R"({"Spheres": []})",
     "scene.json:1:13: Spheres: empty: the picture shows the ground and the sky alone\n"
     "scene.json: 0 spheres, 1 warning\n",
     1},

    {"colour on the 0-255 scale", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1,
   "Material": {"MaterialType": 0,
    "Color": {"X": 204, "Y": 77, "Z": 0.3}}}
]})",
     "scene.json:4:14: Spheres[0].Material.Color: components outside 0..1 (204, 77, 0.3): colours are fractions of the "
     "light passed on, 0.8 for 204 of 255\n"
     "scene.json: 1 sphere (1 Lambertian), 1 warning\n",
     1},

    // The bounds themselves are fractions of the light: white and black give no warning, and
    // the least step past them does.
    {"colours of exactly 0 and 1, and just past them", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 0, "Color": {"X": 1, "Y": 1, "Z": 1}}},
  {"Center": {"X": 0, "Y": 1, "Z": 2}, "Radius": 1, "Material": {"MaterialType": 1, "Color": {"X": 0, "Y": -0, "Z": 1.0}}},
  {"Center": {"X": 0, "Y": 1, "Z": -2}, "Radius": 1, "Material": {"MaterialType": 0,
   "Color": {"X": 1.0000000000000002, "Y": 0, "Z": -5e-324}}}
]})",
     "scene.json:5:13: Spheres[2].Material.Color: components outside 0..1 (1.0000000000000002, 0, -5e-324): colours "
     "are fractions of the light passed on, 0.8 for 204 of 255\n"
     "scene.json: 3 spheres (2 Lambertian, 1 Metal), 1 warning\n",
     1},

    {"material type 3 and a glass without an index", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {
    "MaterialType": 3, "RefractiveIndex": 1.5}},
  {"Center": {"X": 0, "Y": 1, "Z": 2}, "Radius": 1,
   "Material": {"MaterialType": 2}}
]})",
     "scene.json:3:21: Spheres[0].Material.MaterialType: 3 is no material: the sphere absorbs all light and renders "
     "black; use 0 (Lambertian), 1 (Metal) or 2 (Dielectric)\n"
     "scene.json:5:16: Spheres[1].Material.RefractiveIndex: absent, so 0: the glass reflects every ray like a mirror; "
     "give it, e.g. 1.5 for glass\n"
     "scene.json: 2 spheres (1 Dielectric, 1 without a material), 2 warnings\n",
     1},

    {"members a material ignores, fuzz above 1", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5,
   "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5},
   "Fuzz": 0.1}},
  {"Center": {"X": 0, "Y": 1, "Z": 2}, "Radius": 1, "Material": {"MaterialType": 0, "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5},
   "Fuzz": 0.1,
   "RefractiveIndex": 1.5}},
  {"Center": {"X": 0, "Y": 1, "Z": -2}, "Radius": 1, "Material": {"MaterialType": 1, "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5},
   "Fuzz": 3}}
]})",
     "scene.json:3:4: Spheres[0].Material.Color: a Dielectric ignores \"Color\" (it is for MaterialType 0 and 1)\n"
     "scene.json:4:4: Spheres[0].Material.Fuzz: a Dielectric ignores \"Fuzz\" (it is for MaterialType 1)\n"
     "scene.json:6:4: Spheres[1].Material.Fuzz: a Lambertian ignores \"Fuzz\" (it is for MaterialType 1)\n"
     "scene.json:7:4: Spheres[1].Material.RefractiveIndex: a Lambertian ignores \"RefractiveIndex\" (it is for "
     "MaterialType 2)\n"
     "scene.json:9:12: Spheres[2].Material.Fuzz: 3 is above 1 and acts as 1\n"
     "scene.json: 3 spheres (1 Lambertian, 1 Metal, 1 Dielectric), 5 warnings\n",
     1},

    {"radius 0, behind the camera, outside the view, keys in the wrong place", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0},
   "Radius": 0, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}},
  {"Center": {"X": 20, "Y": 1, "Z": 4}, "Radius": 1, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}},
  {"Center": {"X": 0, "Y": 1, "Z": 12}, "Radius": 1, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}},
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Color": {"X": 1, "Y": 1, "Z": 1},
   "Material": {"MaterialType": 2, "RefractiveIndex": 1.5, "Albedo": 0.5}}
]})",
     "scene.json:3:14: Spheres[0].Radius: 0: the sphere is invisible\n"
     "scene.json:4:3: Spheres[1]: wholly behind the camera, never seen directly; the camera stands at (13, 2, 3) and "
     "looks towards (0, 0, 0)\n"
     "scene.json:5:3: Spheres[2]: wholly outside the camera's view, never seen directly; the camera stands at (13, 2, "
     "3) and looks towards (0, 0, 0)\n"
     "scene.json:6:53: Spheres[3].Color: unknown key, ignored; \"Color\" belongs inside \"Material\"\n"
     "scene.json:7:60: Spheres[3].Material.Albedo: unknown key, ignored; did you mean \"Color\"?\n"
     "scene.json: 4 spheres (4 Dielectric), 5 warnings\n",
     1},

    {"misspelt material type fails to load", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1,
   "Material": {"MaterialTyp": 2, "RefractiveIndex": 1.5}}
]})",
     "scene.json:2:3: Spheres[0]: this sphere's material (type 0, Lambertian) needs a \"Color\"\n"
     "scene.json:3:16: Spheres[0].Material.MaterialType: absent, so 0: a Lambertian, which needs a \"Color\"; give "
     "the type: 0 (Lambertian), 1 (Metal) or 2 (Dielectric)\n"
     "scene.json:3:17: Spheres[0].Material.MaterialTyp: unknown key, ignored; did you mean \"MaterialType\"?\n"
     "scene.json:3:35: Spheres[0].Material.RefractiveIndex: a Lambertian ignores \"RefractiveIndex\" (it is for "
     "MaterialType 2)\n"
     "scene.json: does not load, 1 error, 3 warnings\n",
     2},

    // Every fault that fails the load is listed in its place among the other findings, which
    // come from the values as written; a value that does not read is left to its fault.
    {"a scene that does not load, with many mistakes", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": "1", "Material": {"MaterialType": 0, "Color": {"X": 2, "Y": 0, "Z": 0}}},
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5},
   "Material": {"MaterialType": 0, "Color": {"X": 204, "Y": 77, "Z": 77}}},
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 1, "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5},
   "Fuzz": 3}},
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 7}},
  {"Center": {"X": 20, "Y": 1, "Z": 4}, "Radius": 0.5},
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 0, "Material": {"MaterialType": 2, "Fuzz": 0.5}},
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": "2", "Color": {"X": 9, "Y": 0, "Z": 0}}}
]})",
     "scene.json:2:50: Spheres[0].Radius: expected a number, found a string\n"
     "scene.json:2:96: Spheres[0].Material.Color: components outside 0..1 (2, 0, 0): colours are fractions of the "
     "light passed on, 0.8 for 204 of 255\n"
     "scene.json:3:53: Spheres[1].Color: unknown key, ignored; \"Color\" belongs inside \"Material\"\n"
     "scene.json:4:45: Spheres[1].Material.Color: components outside 0..1 (204, 77, 77): colours are fractions of the "
     "light passed on, 0.8 for 204 of 255\n"
     "scene.json:6:12: Spheres[2].Material.Fuzz: 3 is above 1 and acts as 1\n"
     "scene.json:7:82: Spheres[3].Material.MaterialType: 7 is no material: the sphere absorbs all light and renders "
     "black; use 0 (Lambertian), 1 (Metal) or 2 (Dielectric)\n"
     "scene.json:8:3: Spheres[4]: this sphere's material (type 0, Lambertian) needs a \"Color\"\n"
     "scene.json:8:3: Spheres[4].Material: absent, so a type 0 material without a colour, which does not load; give "
     "the sphere a \"Material\" with a \"MaterialType\"\n"
     "scene.json:8:3: Spheres[4]: wholly behind the camera, never seen directly; the camera stands at (13, 2, 3) and "
     "looks towards (0, 0, 0)\n"
     "scene.json:9:50: Spheres[5].Radius: 0: the sphere is invisible\n"
     "scene.json:9:65: Spheres[5].Material.RefractiveIndex: absent, so 0: the glass reflects every ray like a "
     "mirror; give it, e.g. 1.5 for glass\n"
     "scene.json:9:85: Spheres[5].Material.Fuzz: a Dielectric ignores \"Fuzz\" (it is for MaterialType 1)\n"
     "scene.json:10:82: Spheres[6].Material.MaterialType: expected an integer, found a string\n"
     "scene.json: does not load, 3 errors, 10 warnings\n",
     2},

    // Values of the wrong kind, one in each sphere: each is a fault of its own, in the order of
    // the text, the vector's with the object it stands for.
    {"several values of the wrong kind", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": "1", "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}},
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 2.0, "RefractiveIndex": 1.5}},
  {"Center": [0, 1, 0], "Radius": 1, "Material": {"MaterialType": "0", "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5}}},
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 0, "Color": "red"}}
]})",
     "scene.json:2:50: Spheres[0].Radius: expected a number, found a string\n"
     "scene.json:3:82: Spheres[1].Material.MaterialType: expected an integer, found 2.0\n"
     "scene.json:4:14: Spheres[2].Center: expected an object, found an array; write a vector as {\"X\": 0, \"Y\": "
     "1, \"Z\": 0}\n"
     "scene.json:4:67: Spheres[2].Material.MaterialType: expected an integer, found a string\n"
     "scene.json:5:94: Spheres[3].Material.Color: expected an object, found a string\n"
     "scene.json: does not load, 5 errors\n",
     2},

    {"a key that differs from one of ours in a letter outside ASCII", R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1,
   "Radiuš": 2, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}}
]})",
     "scene.json:3:4: Spheres[0].\"Radiuš\": unknown key, ignored; did you mean \"Radius\"?\n"
     "scene.json: 1 sphere (1 Dielectric), 1 warning\n",
     1},

    {"a long key and a long value cut short",
     R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1,
   ")" + longKey +
         R"(": 1,
   "Material": {"MaterialType": 1, "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5}, "Fuzz": )" +
         longFuzz + R"(}}
]})",
     "scene.json:3:4: Spheres[0]." + CutShort(longKey) +
         ": unknown key, ignored; the keys here are \"Material\", \"Center\", \"Radius\"\n"
         "scene.json:4:85: Spheres[0].Material.Fuzz: " +
         CutShort(longFuzz) +
         " is above 1 and acts as 1\n"
         "scene.json: 1 sphere (1 Metal), 2 warnings\n",
     1},

    // Only the last list is the scene; the unknown keys of an earlier one stay unread all the same.
    {"a list replaced by a later one",
     R"({"Spheres": [{"Radius": 0, "Material": {"MaterialType": 7}}, {"Radious": 1, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}}],
 "spheres": [{"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 2}}]})",
     "scene.json:1:63: Spheres[1].Radious: unknown key, ignored; did you mean \"Radius\"?\n"
     "scene.json:2:76: Spheres[0].Material.RefractiveIndex: absent, so 0: the glass reflects every ray like a mirror; "
     "give it, e.g. 1.5 for glass\n"
     "scene.json: 1 sphere (1 Dielectric), 2 warnings\n",
     1},

    {"a null scene", " null\n",
     "scene.json:1:2: Spheres: absent: the picture shows the ground and the sky alone; list the spheres under "
     "\"Spheres\"\n"
     "scene.json: 0 spheres, 1 warning\n",
     1},

    // As Notepad saves "Unicode": the reader's own words on the encoding and the fix.
    {"UTF-16, little-endian", std::string("\xFF\xFE{\0}\0", 6),
     "scene.json:1:1: the file is UTF-16 (little-endian); save it as UTF-8\n"
     "scene.json: does not load, 1 error\n",
     2},

    {"UTF-16, big-endian", std::string("\xFE\xFF\0{\0}", 6),
     "scene.json:1:1: the file is UTF-16 (big-endian); save it as UTF-8\n"
     "scene.json: does not load, 1 error\n",
     2},

    {"syntax error", "{\"Spheres\": [}\n",
     "scene.json:1:14: syntax error while parsing value: unexpected '}'; expected '[', '{', or a literal\n"
     "scene.json: does not load, 1 error\n",
     2},
};

TEST(TesselCheckTest, ReportsEachSceneOfTheTable) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new directory for each case, removed from the influence of the scene before it.
        TempDir dir;
        testsupport::WriteFile(dir.File("scene.json"), c.Scene);
        // The scene is named relative to the working directory, since the expected reports begin
        // with "scene.json" and would not match a temporary path.
        ProcessResult result = RunCheck({"scene.json"}, dir.Path());
        EXPECT_EQ(result.Stdout, c.Report);
        // Findings and load errors alike belong to the report on standard output; standard error
        // stays empty even for the cases with status 2.
        EXPECT_EQ(result.Stderr, "");
        EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    }
}

// The fault that fails the load is tessel's own, word for word, and tessel's line names the
// check; a file that cannot be read is no fault of its content, and names none.
TEST(TesselCheckTest, LoadFaultIsTesselsOwn) {
    TempDir dir;
    // The last two as Notepad saves "Unicode": UTF-16 with a byte-order mark, LE and BE.
    const std::vector<std::string> scenes = {"{\"Spheres\": 5}", "{\"Spheres\": [{\"Radius\": \"1\"}]}",
                                             "\xEF\xBB\xBF{}", std::string("\xFF\xFE{\0}\0", 6),
                                             std::string("\xFE\xFF\0{\0}", 6)};
    const std::string failed = "Failed to load spheres from JSON: ";
    // This ending names the scene file, so it fits only the runs on scene.json; the missing file
    // further down is compared without it.
    const std::string named = "; check the whole file with: tessel-check scene.json\n";
    for (const std::string& scene : scenes) {
        testsupport::WriteFile(dir.File("scene.json"), scene);
        ProcessResult tessel = testsupport::RunTessel({"-j", "scene.json", "-fn", "out.ppm"}, dir.Path());
        ProcessResult check = RunCheck({"scene.json"}, dir.Path());
        // The two programs use different statuses for the same fault: tessel ends with 1,
        // tessel-check with 2.
        ASSERT_EQ(tessel.ExitStatus, 1);
        // Tessel's line without its date and time.
        const std::string logged = tessel.Stderr.substr(tessel.Stderr.find(failed));
        ASSERT_TRUE(logged.ends_with(named)) << logged;
        // Cuts the known beginning (34 characters) and the known ending (53, newline included)
        // from tessel's line, which leaves the fault alone. That must equal the first line of the
        // report, from which Lines has already taken the newline.
        EXPECT_EQ(Lines(check.Stdout).at(0),
                  logged.substr(failed.size(), logged.size() - failed.size() - named.size()));
        EXPECT_EQ(check.ExitStatus, 2);
    }
    ProcessResult tessel = testsupport::RunTessel({"-j", "missing.json", "-fn", "out.ppm"}, dir.Path());
    ProcessResult missing = RunCheck({"missing.json"}, dir.Path());
    EXPECT_EQ(missing.ExitStatus, 2);
    // Everything after the prefix, its newline included, because no advice to run the check
    // follows when the file cannot be opened.
    const std::string reason = tessel.Stderr.substr(tessel.Stderr.find(failed) + failed.size());
    EXPECT_TRUE(reason.starts_with("cannot open missing.json: ")) << reason;
    // The reason already ends its line, so the summary follows directly. That summary has no count
    // of errors, unlike the "does not load, 1 error" of a file that was read and found faulty.
    EXPECT_EQ(missing.Stdout, reason + "missing.json: does not load\n");
}

// Every .json of the scenes folder, as `tessel-check scenes/*.json` names them: the schema
// lies in a folder of its own, out of the glob's way.
TEST(TesselCheckTest, ShippedScenesAreClean) {
    std::vector<std::string> scenes;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::SourcePath("scenes"))) {
        if (entry.path().extension() == ".json") {
            scenes.push_back(entry.path().string());
        }
    }
    // Keeps the test from passing on an empty or wrong folder. A scene added to the folder needs
    // this number and the line count below raised together.
    ASSERT_EQ(scenes.size(), 2u);
    ProcessResult result = RunCheck(scenes);
    EXPECT_EQ(result.ExitStatus, 0) << result.Stdout;
    // A clean scene reports its summary and nothing else, so two files give two lines. The order
    // in which the directory is walked is unspecified, and nothing here depends on it.
    EXPECT_EQ(Lines(result.Stdout).size(), 2u) << result.Stdout;
    for (const std::string& line : Lines(result.Stdout)) {
        EXPECT_TRUE(line.ends_with(", no warnings")) << line;
    }
}

// Several files: a report each, in order, and the worst status.
TEST(TesselCheckTest, SeveralFilesGiveTheWorstStatus) {
    TempDir dir;
    // The first entry of the table has to stay a clean scene with three spheres: this test and
    // others below use it as their example of a file without findings.
    testsupport::WriteFile(dir.File("clean.json"), cases[0].Scene);
    testsupport::WriteFile(dir.File("warned.json"), R"({"Spheres": []})");
    testsupport::WriteFile(dir.File("broken.json"), "{");
    ProcessResult twoFiles = RunCheck({"clean.json", "warned.json"}, dir.Path());
    EXPECT_EQ(twoFiles.ExitStatus, 1);
    // Calling rfind with position 0 can match only at the start of the text, so a result of 0
    // means "starts with".
    EXPECT_EQ(twoFiles.Stdout.rfind("clean.json: 3 spheres", 0), 0u) << twoFiles.Stdout;
    // The newline in front makes sure that the second report starts on a line of its own, after
    // the first.
    EXPECT_NE(twoFiles.Stdout.find("\nwarned.json: 0 spheres, 1 warning\n"), std::string::npos) << twoFiles.Stdout;
    // The faulty file comes first, so a program that returned the status of its last file would
    // give 0 here instead of 2.
    EXPECT_EQ(RunCheck({"broken.json", "clean.json"}, dir.Path()).ExitStatus, 2);
}

// Past a hundred findings of a kind, the report counts the rest: its length stays within
// reading whatever the file holds.
TEST(TesselCheckTest, ListsAHundredFindingsOfAKindAndCountsTheRest) {
    TempDir dir;
    std::string scene = "{\"Spheres\": [\n";
    for (int i = 0; i < 105; ++i) {
        scene += std::string(i > 0 ? "," : "") +
                 R"({"Radious": 1, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}})" + "\n";
    }
    testsupport::WriteFile(dir.File("scene.json"), scene + "]}\n");
    ProcessResult result = RunCheck({"scene.json"}, dir.Path());
    EXPECT_EQ(result.ExitStatus, 1);
    std::vector<std::string> lines = Lines(result.Stdout);
    // 100 listed findings of each of the two kinds, one counting line for each kind, and the
    // summary: 200 + 2 + 1 = 203.
    ASSERT_EQ(lines.size(), 203u) << result.Stdout.substr(0, 1000);
    // The first hundred of each kind, in the order of the text.
    EXPECT_EQ(lines[198],
              "scene.json:101:2: Spheres[99].Radius: absent, so 0: the sphere is invisible; give it a "
              "\"Radius\"");
    EXPECT_EQ(lines[199], "scene.json:101:3: Spheres[99].Radious: unknown key, ignored; did you mean \"Radius\"?");
    // 105 found less 100 listed leaves 5. The counting lines come after all the listed findings
    // and just before the summary.
    EXPECT_EQ(lines[200], "scene.json: 5 more unknown keys, not listed");
    EXPECT_EQ(lines[201], "scene.json: 5 more invisible spheres, not listed");
    // The total takes in the findings that were not listed: 2 for each of 105 spheres is 210.
    EXPECT_EQ(lines[202], "scene.json: 105 spheres (105 Dielectric), 210 warnings");
}

// tessel-check hears each sphere as tessel loads it: for spheres of every kind, some out of
// sight and some of radius 0 (fewer of each than a report lists), the report's summary and
// its verdict on each sphere are those that tessel's own values give.
TEST(TesselCheckTest, AgreesWithTesselOnEverySphere) {
    // A fixed seed, so a given build draws the same scene on each run and a failure can be
    // repeated.
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> coordinate(-30, 30);
    // Both ends are included, so type 3, which is no material, is drawn as well.
    std::uniform_int_distribution<int> type(0, 3);
    std::string scene = "{\"Spheres\": [\n";
    for (int i = 0; i < 90; ++i) {
        // Radius 0 falls to i = 0, 17, 34, 51, 68 and 85, six spheres in all. The others cycle
        // through 0.2, 0.5, 0.8, 1.1 and 1.4, as i % 5 is taken before the multiplication.
        const std::string radius = i % 17 == 0 ? "0" : std::to_string(0.2 + i % 5 * 0.3);
        // C++ does not fix the order in which the operands of + are evaluated, so which draw lands
        // in X, Y or Z may differ between compilers. The test does not mind, since its
        // expectations come from the values as loaded. Each material carries "Color", "Fuzz" and
        // "RefractiveIndex" so that the scene loads whichever type is drawn; the warnings for
        // ignored members that follow from this are left out of the comparison.
        scene += std::string(i > 0 ? ",\n" : "") + "{\"Center\": {\"X\": " + std::to_string(coordinate(random)) +
                 ", \"Y\": " + std::to_string(coordinate(random)) + ", \"Z\": " + std::to_string(coordinate(random)) +
                 "}, \"Radius\": " + radius + ", \"Material\": {\"MaterialType\": " + std::to_string(type(random)) +
                 ", \"Color\": {\"X\": 0.5, \"Y\": 0.5, \"Z\": 0.5}, \"Fuzz\": 0.5, \"RefractiveIndex\": 1.5}}";
    }
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), scene + "]}\n");
    objects::SceneConfig sceneConfig;
    // The loader's result tests as true when it holds an error, so false means that the scene was
    // loaded.
    ASSERT_FALSE(driver::loadSpheresFromJSON(dir.File("scene.json"), sceneConfig));
    const objects::SphereValues& spheres = sceneConfig.Spheres;
    ProcessResult result = RunCheck({"scene.json"}, dir.Path());

    const emitters::Camera camera = *renderer::SceneCamera();
    std::array<std::size_t, 4> kinds{};
    std::set<std::string> expected;
    for (std::size_t i = 0; i < spheres.Size(); ++i) {
        const std::string sphere = "Spheres[" + std::to_string(i) + "]";
        // The loaded kind also serves as the index into the counts: 0 Lambertian, 1 Metal, 2
        // Dielectric, 3 absorbing, which the summary calls "without a material".
        const auto kind = static_cast<objects::MaterialKind>(spheres.Kind[i]);
        ++kinds[static_cast<std::size_t>(kind)];
        // Checked ahead of the radius, because an invisible sphere with type 3 gets both findings.
        if (kind == objects::MaterialKind::Absorbing) {
            expected.insert(sphere + ".Material.MaterialType: 3 is no material");
        }
        if (spheres.Radius[i] == 0) {
            expected.insert(sphere + ".Radius: 0: the sphere is invisible");
            // A sphere of radius 0 is reported as invisible and not also for where it stands, so
            // the view is not asked about it.
            continue;
        }
        // Asks the checker's own view function with the renderer's camera and the loaded values.
        // What is tested is therefore that the program feeds it the same values, not the geometry
        // itself.
        switch (check::SightingOf(camera, {spheres.CenterX[i], spheres.CenterY[i], spheres.CenterZ[i]},
                                  spheres.Radius[i])) {
            case check::Sighting::BehindCamera: expected.insert(sphere + ": wholly behind the camera"); break;
            case check::Sighting::OutsideView: expected.insert(sphere + ": wholly outside the camera's view"); break;
            case check::Sighting::MayBeSeen: break;
        }
    }
    std::set<std::string> reported;
    for (const std::string& line : Lines(result.Stdout)) {
        // Only these four verdicts are compared; lines with other findings, such as ignored
        // members, match none of them and are passed over.
        for (std::string_view verdict : {": 3 is no material", ": 0: the sphere is invisible",
                                         ": wholly behind the camera", ": wholly outside the camera's view"}) {
            const std::size_t at = line.find(verdict);
            // The space in front finds the path that follows the file position, and the summary
            // line, which has no such path, gives npos.
            const std::size_t start = line.find(" Spheres[");
            if (at != std::string::npos && start != std::string::npos) {
                // Keeps the text from the path to the end of the verdict, to match the shortened
                // forms in expected. In a line that begins "scene.json:3:1: Spheres[1]: wholly
                // behind the camera", start is 15, at is 26 and the verdict has 26 characters, so
                // the length is 26 + 26 - 15 - 1 = 36: "Spheres[1]: wholly behind the camera".
                reported.insert(line.substr(start + 1, at + verdict.size() - start - 1));
            }
        }
    }
    EXPECT_EQ(reported, expected);
    // Two empty sets would be equal too; this demands enough findings for the comparison to mean
    // something.
    EXPECT_GT(expected.size(), 20u);
    // The summary leaves out a kind with no spheres, as the table above shows, so this text fits
    // only while the draws give each of the four kinds at least once. Keep that in mind when
    // changing the seed or the number of spheres.
    const std::string summary = "scene.json: 90 spheres (" + std::to_string(kinds[0]) + " Lambertian, " +
                                std::to_string(kinds[1]) + " Metal, " + std::to_string(kinds[2]) + " Dielectric, " +
                                std::to_string(kinds[3]) + " without a material), ";
    // Compares the beginning alone; the number of warnings after it also counts the ignored
    // members, which this test does not work out.
    EXPECT_EQ(Lines(result.Stdout).back().rfind(summary, 0), 0u) << Lines(result.Stdout).back();
}

// The bound holds for every kind of finding that a file can hold more than a hundred of:
// a hundred listed, the rest counted on a line of their own.
TEST(TesselCheckTest, ListsAHundredOfEveryKindAndCountsTheRest) {
    // A fragment of a sphere, ending in a comma so that further members can follow. Its position
    // and radius bring no finding of their own; the rows about radius and view spell out other
    // values instead.
    const std::string inView = R"("Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, )";
    const std::string glass = R"("MaterialType": 2, "RefractiveIndex": 1.5)";
    const std::string grey = R"("MaterialType": 0, "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5})";
    struct KindCase {
        std::string Sphere;  // gives one finding of the kind
        // The words expected after "3 more " in the counting line; they also name the row when a
        // check fails.
        std::string More;
        bool Loads = true;  // else each sphere is a fault too, listed and counted alike
    };
    // Each row must give exactly one warning per sphere, or the line counts below no longer hold.
    // That is why the row for fuzz above 1 has a "Color", without which a Metal might be faulted
    // for something else, and why the row for unknown keys keeps its proper "Radius" beside
    // "Radious".
    const std::vector<KindCase> kinds = {
        {"{" + inView + R"("Radious": 1, "Material": {)" + glass + "}}", "unknown keys"},
        {R"({"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 0, "Material": {)" + glass + "}}", "invisible spheres"},
        {R"({"Center": {"X": 20, "Y": 1, "Z": 4}, "Radius": 1, "Material": {)" + glass + "}}",
         "spheres behind the camera"},
        {R"({"Center": {"X": 0, "Y": 1, "Z": 12}, "Radius": 1, "Material": {)" + glass + "}}",
         "spheres outside the camera's view"},
        {"{" + inView + R"("Material": {"MaterialType": 3}})", "spheres without a material"},
        {"{" + inView + R"("Material": {}})", "materials without a type", false},
        {"{" + inView + R"("Material": {)" + glass + R"(, "Color": {"X": 1}}})",
         "\"Color\" members that a material ignores"},
        {"{" + inView + R"("Material": {)" + glass + R"(, "Fuzz": 0.5}})", "\"Fuzz\" members that a material ignores"},
        {"{" + inView + R"("Material": {)" + grey + R"(, "RefractiveIndex": 1.5}})",
         "\"RefractiveIndex\" members that a material ignores"},
        {"{" + inView + R"("Material": {"MaterialType": 2}})", "glasses without a refractive index"},
        {"{" + inView + R"("Material": {"MaterialType": 1, "Color": {"X": 0.5}, "Fuzz": 2}})", "fuzz values above 1"},
        {"{" + inView + R"("Material": {"MaterialType": 0, "Color": {"X": 2}}})", "colours outside 0..1"},
    };
    TempDir dir;
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.More);
        std::string scene = "{\"Spheres\": [\n";
        // Three past the limit, so that the counting line has something to count: 103 spheres with
        // a limit of 100.
        for (std::size_t i = 0; i < check::listedPerKind + 3; ++i) {
            scene += std::string(i > 0 ? ",\n" : "") + c.Sphere;
        }
        testsupport::WriteFile(dir.File("scene.json"), scene + "]}\n");
        ProcessResult result = RunCheck({"scene.json"}, dir.Path());
        std::vector<std::string> lines = Lines(result.Stdout);
        // For a scene that does not load, each sphere adds a fault besides its warning: 100 are
        // listed and one line counts the rest.
        const std::size_t faultLines = c.Loads ? 0 : check::listedPerKind + 1;
        // The 2 stands for the counting line of the warnings and the summary. A scene that loads
        // gives 100 + 2 = 102 lines, one that does not gives 101 + 102 = 203.
        ASSERT_EQ(lines.size(), faultLines + check::listedPerKind + 2) << result.Stdout.substr(0, 1000);
        if (!c.Loads) {
            // The last three lines are, in order, the count of faults, the count of warnings and
            // the summary.
            EXPECT_EQ(lines[lines.size() - 3], "scene.json: 3 more faults, not listed");
            // The total is written out as 103 here, so it has to follow if the limit per kind is
            // changed.
            EXPECT_NE(lines.back().find("does not load, 103 errors"), std::string::npos) << lines.back();
        }
        EXPECT_EQ(lines[lines.size() - 2], "scene.json: 3 more " + c.More + ", not listed");
        EXPECT_NE(lines.back().find(std::to_string(check::listedPerKind + 3) + " warnings"), std::string::npos)
            << lines.back();
    }
}

// A report that cannot be written is no clean report: one line on standard error says why,
// and the status is 2.
TEST(TesselCheckTest, AReportThatCannotBeWrittenIsTold) {
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), cases[0].Scene);
    struct OutputCase {
        std::string Name;
        ProcessResult Result;
        std::string Reason;
    };
    // The four runs take place while this array is being built, before the loop starts. A
    // redirection made with exec and no command applies to the shell itself and passes to the
    // program that replaces it. For the size limit, one clean report is 73 bytes, so twenty come
    // to 1460, more than a block of 512 or 1024 bytes, while the single error line fits.
    const OutputCase outputCases[] = {
        {"standard output closed", RunCheckBehind("exec >&-", {"scene.json"}, dir.Path()), "Bad file descriptor"},
        {"standard output on a full device", RunCheckBehind("exec >/dev/full", {"scene.json"}, dir.Path()),
         "No space left on device"},
        // A limit of one block, which the error line on standard error fits in and the report of
        // twenty files does not.
        {"a file beyond the file size limit",
         RunCheckBehind("ulimit -f 1; exec >report.txt", std::vector<std::string>(20, "scene.json"), dir.Path()),
         "File too large"},
        {"a pipe that nobody reads",
         testsupport::RunProcessIntoBrokenPipe(TESSEL_CHECK_BINARY, {"scene.json"}, dir.Path()), "Broken pipe"},
    };
    for (const OutputCase& c : outputCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Result.ExitStatus, 2);
        // The signals for a broken pipe and for an exceeded file size end a process by default,
        // and a process ended that way could not print this line. The whole of standard error is
        // compared, so a second message would fail the test as well.
        EXPECT_EQ(c.Result.Stderr, "tessel-check: cannot write the report to standard output: " + c.Reason + "\n");
    }
}

// Whether memory runs out while loading or while checking, the report ends with one line that
// says so, and the status is 2, as for a file that cannot be read.
TEST(TesselCheckTest, RunningOutOfMemoryEndsWithOneLine) {
#ifdef TESSEL_SANITIZED
    // GTEST_SKIP returns from the test, so in a sanitized build nothing below is run.
    // AddressSanitizer, for one, reserves far more address space than the limits used here.
    GTEST_SKIP() << "an address-space limit and a sanitizer do not mix";
#endif
    TempDir dir;
    // The key costs the check copies of its own that the load does not make.
    testsupport::WriteFile(dir.File("scene.json"),
                           "{\"Spheres\": [{\"Radius\": 1, \"Material\": {\"MaterialType\": 2}}], \"" +
                               std::string(20'000'000, 'k') + "\": 1}\n");
    // The shell counts these limits in KiB, while the key alone takes about 19,500 KiB. The three
    // steps leave room for more or fewer copies of it, so that memory may give out at different
    // stages.
    for (const char* limit : {"ulimit -v 25000", "ulimit -v 40000", "ulimit -v 55000"}) {
        SCOPED_TRACE(limit);
        ProcessResult result = RunCheckBehind(limit, {"scene.json"}, dir.Path());
        EXPECT_EQ(result.ExitStatus, 2);
        EXPECT_EQ(result.Stderr, "");
        std::vector<std::string> lines = Lines(result.Stdout);
        ASSERT_FALSE(lines.empty());
        // Any ending is accepted at any limit, since the stage at which memory runs out depends on
        // the libraries and the allocator. The first two belong to a failed load, which adds its
        // summary line; the third belongs to the check after a load that succeeded.
        const std::vector<std::vector<std::string>> endings = {
            {"scene.json: not enough memory for decoding the scene", "scene.json: does not load"},
            {"not enough memory for the scene in \"scene.json\"", "scene.json: does not load"},
            {"scene.json: not enough memory for checking the scene"},
        };
        bool known = false;
        for (const std::vector<std::string>& ending : endings) {
            // Only the tail is compared, because findings may have been printed before memory ran
            // out. The size test comes first: without it, a report shorter than the ending would
            // put the iterator before the beginning of lines.
            known = known || (lines.size() >= ending.size() &&
                              std::equal(ending.begin(), ending.end(), lines.end() - static_cast<long>(ending.size())));
        }
        EXPECT_TRUE(known) << result.Stdout;
    }
}

// The command line: usage and version on request, an option it does not know refused with
// where to look, and a scene named as tessel's -j takes it, ".json" added where it is missing.
TEST(TesselCheckTest, CommandLine) {
    TempDir dir;
    testsupport::WriteFile(dir.File("good.json"), cases[0].Scene);
    // What tessel would not read for "good".
    testsupport::WriteFile(dir.File("good"), "not a scene");
    // The leading dash would make this name look like an option, so the last row below reaches it
    // through "--".
    testsupport::WriteFile(dir.File("-dash.json"), cases[0].Scene);
    ProcessResult none = RunCheck({});
    EXPECT_EQ(none.ExitStatus, 2);
    // Without arguments the usage goes to standard error with status 2, as a mistake in the call.
    // The same text serves below as the expected output of --help, where it goes to standard
    // output with status 0.
    EXPECT_EQ(none.Stderr.rfind("Usage: tessel-check SCENE.json...", 0), 0u) << none.Stderr;
    const std::string clean = "3 spheres (1 Lambertian, 1 Metal, 1 Dielectric), no warnings\n";
    struct Asked {
        std::vector<std::string> Arguments;
        int ExitStatus;
        std::string Stdout;
        std::string Stderr;
    };
    // The rows also fix what wins over what: -h after a scene still gives the usage alone, an
    // unknown option stops the run before the scene beside it is checked, and "good" is read as
    // good.json even though a file with the bare name exists.
    const Asked asked[] = {
        {{"--help"}, 0, none.Stderr, ""},
        {{"good.json", "-h"}, 0, none.Stderr, ""},
        {{"--version"}, 0, std::string("tessel-check ") + TESSEL_VERSION + "\n", ""},
        {{"--foo", "good.json"}, 2, "", "tessel-check: --foo is not an option; see tessel-check --help or --version\n"},
        {{"good"}, 0, "good.json: " + clean, ""},
        {{"--", "-dash"}, 0, "-dash.json: " + clean, ""},
    };
    for (const Asked& a : asked) {
        SCOPED_TRACE(testing::PrintToString(a.Arguments));
        ProcessResult result = RunCheck(a.Arguments, dir.Path());
        EXPECT_EQ(result.ExitStatus, a.ExitStatus);
        // Both streams are compared whole, so text sent to the wrong one fails the row even when
        // its wording is right.
        EXPECT_EQ(result.Stdout, a.Stdout);
        EXPECT_EQ(result.Stderr, a.Stderr);
    }
}

}  // namespace
