#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace {

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::RunTessel;
using testsupport::TempDir;

const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
const std::string renderingLines = stamp + R"(Rendering scene\.\.\.\n)" + stamp +
                                   R"(Tessel Rendering Time: ((\d+h)?(\d+m)?\d+(\.\d+)?s|\d+(\.\d+)?(ns|µs|ms))\n)";

// Small and quick to render, with one sphere of each kind in view.
const char* const smallScene = R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}},
  {"Center": {"X": 0, "Y": 1, "Z": -2.2}, "Radius": 1,
   "Material": {"MaterialType": 1, "Color": {"X": 0.7, "Y": 0.6, "Z": 0.5}, "Fuzz": 0.1}},
  {"Center": {"X": 0, "Y": 1, "Z": 2.2}, "Radius": 1,
   "Material": {"MaterialType": 0, "Color": {"X": 0.4, "Y": 0.2, "Z": 0.1}}}
]})";

ProcessResult RunSmall(const TempDir& dir, std::vector<std::string> args) {
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    std::vector<std::string> all = {"-j", "scene.json", "-wi", "128", "-hi", "128"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTessel(all, dir.Path());
}

void ExpectStderr(const ProcessResult& result, const std::string& pattern) {
    EXPECT_TRUE(std::regex_match(result.Stderr, std::regex(pattern))) << result.Stderr;
    EXPECT_EQ(result.Stdout, "");
}

// The pixel triples of a plain-text PPM of the given size; fails the test when the text
// is anything else.
std::vector<std::vector<int>> ReadPPM(const std::string& path, int width, int height) {
    std::string text = ReadFile(path);
    std::string header = "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    std::vector<std::vector<int>> pixels;
    std::istringstream lines(text.substr(std::min(header.size(), text.size())));
    std::string line;
    const std::regex pixelLine(R"((\d{1,3}) (\d{1,3}) (\d{1,3}))");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, pixelLine)) {
            ADD_FAILURE() << "not a pixel line: \"" << line << "\"";
            break;
        }
        std::vector<int> pixel = {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3])};
        for (int value : pixel) {
            EXPECT_LE(value, 255);
        }
        pixels.push_back(pixel);
    }
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(width * height));
    EXPECT_EQ(text.back(), '\n');
    return pixels;
}

bool AllBlack(const std::vector<std::vector<int>>& pixels) {
    for (const std::vector<int>& pixel : pixels) {
        if (pixel != std::vector<int>{0, 0, 0}) {
            return false;
        }
    }
    return true;
}

TEST(Run, DefaultPathsRenderTheShippedSceneWithFourLogLines) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("scenes"));
    std::filesystem::create_directory(dir.File("created_images"));
    std::filesystem::copy_file(testsupport::SourcePath("scenes/default_scene.json"),
                               dir.File("scenes/default_scene.json"));

    ProcessResult result = RunTessel({"-wi", "128", "-hi", "128"}, dir.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    ExpectStderr(result, renderingLines + stamp + R"(Writing image to \.[/\\]created_images[/\\]default\.ppm\n)" +
                             stamp + R"(Rendering complete\.\n)");
    EXPECT_FALSE(AllBlack(ReadPPM(dir.File("created_images/default.ppm"), 128, 128)));
}

TEST(Run, ExistingImageIsReplacedAndTheLogShowsTheCompletedName) {
    TempDir dir;
    // Longer than the new image, so leftovers of it would show.
    testsupport::WriteFile(dir.File("picture.ppm"), std::string(200000, 'x'));

    ProcessResult result = RunSmall(dir, {"-fn", "picture", "-wi", "160"});
    EXPECT_EQ(result.ExitStatus, 0);
    ExpectStderr(result,
                 renderingLines + stamp + R"(Writing image to picture\.ppm\n)" + stamp + R"(Rendering complete\.\n)");
    EXPECT_FALSE(AllBlack(ReadPPM(dir.File("picture.ppm"), 160, 128)));
}

TEST(Run, NegativeProcessCountWritesAnAllBlackImage) {
    TempDir dir;
    ProcessResult result = RunSmall(dir, {"-fn", "black.ppm", "-p", "-3"});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_TRUE(AllBlack(ReadPPM(dir.File("black.ppm"), 128, 128)));
}

TEST(Run, MissingSceneStopsBeforeRenderingAndCreatesNothing) {
    TempDir dir;
    ProcessResult result = RunTessel({"-j", "absent.json", "-fn", "out.ppm", "-wi", "128", "-hi", "128"}, dir.Path());
    EXPECT_EQ(result.ExitStatus, 1);
    ExpectStderr(result, stamp + R"(Failed to load spheres from JSON: [^\n]*absent\.json[^\n]*\n)");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(Run, OutputInAMissingFolderFailsAfterRendering) {
    TempDir dir;
    ProcessResult result = RunSmall(dir, {"-fn", "nowhere/out.ppm"});
    EXPECT_EQ(result.ExitStatus, 1);
    ExpectStderr(result, renderingLines + stamp + R"(Writing image to nowhere/out\.ppm\n)" + stamp +
                             R"(Failed to create file: [^\n]*nowhere/out\.ppm[^\n]*No such file or directory\n)");
    EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
}

TEST(Run, FailingWriteIsReported) {
    TempDir dir;
    // Every write to this device fails for lack of space.
    std::filesystem::create_symlink("/dev/full", dir.File("full.ppm"));
    ProcessResult result = RunSmall(dir, {"-fn", "full.ppm"});
    EXPECT_EQ(result.ExitStatus, 1);
    ExpectStderr(result, renderingLines + stamp + R"(Writing image to full\.ppm\n)" + stamp +
                             R"(Failed to write image: [^\n]*full\.ppm[^\n]*No space left on device\n)");
}

}  // namespace
