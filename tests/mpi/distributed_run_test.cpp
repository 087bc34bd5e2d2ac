// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

// tessel-mpi run by mpirun as a user runs it. Every run is stopped after two minutes, so a
// rank left waiting for another fails the test instead of stalling the suite.

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
const std::string renderedLines = stamp + R"(Rendering scene\.\.\.\n)" + stamp +
                                  R"(Tessel Rendering Time: ((\d+h)?(\d+m)?\d+(\.\d+)?s|\d+(\.\d+)?(ns|µs|ms))\n)";

constexpr int side = 128;

// --quiet keeps mpirun's own remarks on ranks that end with a non-zero status out of the
// way, so standard error holds what the ranks wrote and nothing else. Running as root (as
// CI does) needs its consent. Each rank runs `launcher`, when given, with tessel-mpi and
// `args` as its arguments.
ProcessResult RunRanks(int ranks, const std::vector<std::string>& args, const TempDir& dir,
                       const std::vector<std::string>& launcher = {}) {
    std::vector<std::string> all = {"120", TESSEL_MPIEXEC, "--quiet", "--oversubscribe", "--allow-run-as-root"};
    all.insert(all.end(), {"-np", std::to_string(ranks)});
    all.insert(all.end(), launcher.begin(), launcher.end());
    all.push_back(TESSEL_MPI_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunProcess(TESSEL_TIMEOUT, all, dir.Path());
}

std::vector<std::string> SmallScene(const std::string& output) {
    return {"-j",  testsupport::SourcePath("tests/fixtures/scenes/three_spheres.json"),
            "-fn", output,
            "-wi", std::to_string(side),
            "-hi", std::to_string(side),
            "-p",  "1",
            "-t",  "1"};
}

void ExpectStderr(const ProcessResult& result, const std::string& pattern) {
    EXPECT_TRUE(std::regex_match(result.Stderr, std::regex(pattern))) << result.Stderr;
    EXPECT_EQ(result.Stdout, "");
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

using Pixel = std::array<int, 3>;

// The pixels of a side x side plain-text PPM image, top row first; a file of any other
// form fails the test.
std::vector<Pixel> ReadImage(const std::string& path) {
    const std::string text = testsupport::ReadFile(path);
    const std::string header = "P3\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    if (text.compare(0, header.size(), header) != 0) {
        ADD_FAILURE() << path << " does not begin with the header of a " << side << "x" << side << " image";
        return {};
    }
    std::vector<Pixel> pixels;
    for (std::size_t at = header.size(); at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last line of " << path << " has no line feed";
            return {};
        }
        const std::string line = text.substr(at, end - at);
        Pixel pixel{};
        int used = 0;
        if (std::sscanf(line.c_str(), "%3d %3d %3d%n", &pixel[0], &pixel[1], &pixel[2], &used) != 3 ||
            static_cast<std::size_t>(used) != line.size() || std::min({pixel[0], pixel[1], pixel[2]}) < 0 ||
            std::max({pixel[0], pixel[1], pixel[2]}) > 255) {
            ADD_FAILURE() << "not a pixel line: \"" << line << "\"";
            return {};
        }
        pixels.push_back(pixel);
        at = end + 1;
    }
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(side * side)) << path;
    return pixels;
}

// How many standard errors the mean of `differences` lies from zero. Two renders of one
// scene differ by noise that is independent from pixel to pixel, so for equal pictures
// this stays within a few units; a band of rows missing, shifted or rendered at the wrong
// place makes it large.
double StandardScore(const std::vector<double>& differences) {
    const auto n = static_cast<double>(differences.size());
    double sum = 0;
    for (double d : differences) {
        sum += d;
    }
    const double mean = sum / n;
    double squares = 0;
    for (double d : differences) {
        squares += (d - mean) * (d - mean);
    }
    const double standardError = std::sqrt(squares / (n - 1) / n);
    if (standardError == 0) {
        return mean == 0 ? 0 : INFINITY;
    }
    return mean / standardError;
}

// Per colour channel, the whole picture's mean and each row's mean agree between the two
// images within their noise.
void ExpectSamePictureUpToNoise(const std::vector<Pixel>& image, const std::vector<Pixel>& reference) {
    ASSERT_EQ(image.size(), reference.size());
    for (std::size_t channel = 0; channel < 3; ++channel) {
        std::vector<double> all;
        for (std::size_t row = 0; row < side; ++row) {
            std::vector<double> differences;
            for (std::size_t i = row * side; i < (row + 1) * side; ++i) {
                differences.push_back(image[i][channel] - reference[i][channel]);
            }
            EXPECT_LT(std::abs(StandardScore(differences)), 6) << "channel " << channel << ", image row " << row;
            all.insert(all.end(), differences.begin(), differences.end());
        }
        EXPECT_LT(std::abs(StandardScore(all)), 5) << "channel " << channel;
    }
}

TEST(MpiRun, RanksTogetherRenderWhatOneProcessRenders) {
    TempDir dir;
    ProcessResult single = testsupport::RunTessel(SmallScene("reference.ppm"), dir.Path());
    ASSERT_EQ(single.ExitStatus, 0) << single.Stderr;
    const std::vector<Pixel> reference = ReadImage(dir.File("reference.ppm"));
    ASSERT_FALSE(reference.empty());

    for (int ranks : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks");
        const std::string output = "ranks" + std::to_string(ranks) + ".ppm";
        ProcessResult result = RunRanks(ranks, SmallScene(output), dir);
        EXPECT_EQ(result.ExitStatus, 0);
        ExpectStderr(result, renderedLines + stamp + "Writing image to " + output + R"(\n)" + stamp +
                                 R"(Rendering complete\.\n)");
        ExpectSamePictureUpToNoise(ReadImage(dir.File(output)), reference);
    }
}

// A file given to the run, and the pattern of what the log says about it.
struct FailureCase {
    std::string Name;
    std::string Pattern;
};

TEST(MpiRun, SceneThatFailsToLoadEndsEveryRankAfterOneLine) {
    TempDir dir;
    for (const FailureCase& c :
         {FailureCase{dir.File("absent.json"), R"([^\n]*absent\.json[^\n]*No such file or directory)"},
          FailureCase{testsupport::SourcePath("tests/fixtures/scenes/five_spheres_bad_third.json"),
                      R"([^\n]*five_spheres_bad_third\.json[^\n]*)"}}) {
        SCOPED_TRACE(c.Name);
        ProcessResult result = RunRanks(3, {"-j", c.Name, "-fn", "out.ppm"}, dir);
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectStderr(result, stamp + "Failed to load spheres from JSON: " + c.Pattern + R"(\n)");
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

TEST(MpiRun, ImageFileThatCannotBeWrittenEndsEveryRankAfterOneLine) {
    TempDir dir;
    // Every write to this device fails for lack of space.
    std::filesystem::create_symlink("/dev/full", dir.File("full.ppm"));
    for (const FailureCase& c :
         {FailureCase{"nowhere/out.ppm",
                      R"(nowhere/out\.ppm\n)" + stamp + R"(Failed to create file: [^\n]*nowhere/out\.ppm[^\n]*)"},
          FailureCase{"full.ppm", R"(full\.ppm\n)" + stamp + R"(Failed to write image: [^\n]*full\.ppm[^\n]*)"}}) {
        SCOPED_TRACE(c.Name);
        ProcessResult result = RunRanks(2, SmallScene(c.Name), dir);
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectStderr(result, renderedLines + stamp + "Writing image to " + c.Pattern + R"(\n)");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
}

TEST(MpiRun, CommandLineStopsAreReportedOnceWithTheSameStatusEverywhere) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Line;
    };
    TempDir dir;
    for (const Case& c :
         {Case{{"-h"}, 0, "Usage of "}, Case{{"-bogus", "1"}, 2, "flag provided but not defined: -bogus\n"},
          Case{{"-fn", "a"}, 2, "panic: Filename must be atleast two characters long!\n"}}) {
        SCOPED_TRACE(c.Line);
        ProcessResult result = RunRanks(3, c.Args, dir);
        EXPECT_EQ(result.ExitStatus, c.Status);
        EXPECT_EQ(Occurrences(result.Stderr, c.Line), 1u) << result.Stderr;
        EXPECT_LE(Occurrences(result.Stderr, "Usage of "), 1u) << result.Stderr;
        EXPECT_EQ(result.Stdout, "");
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

TEST(MpiRun, RankThatDiesFailsTheJobWithoutAnImage) {
    TempDir dir;
    // Rank 1 becomes tessel-mpi and is killed a second later, early in a render that takes
    // far longer; the other rank must not go on to write what it has.
    const std::vector<std::string> killRankOne = {
        "/bin/sh", "-c", R"(if [ "$OMPI_COMM_WORLD_RANK" = 1 ]; then (sleep 1; kill -9 $$) & fi; exec "$@")", "sh"};
    std::vector<std::string> args = SmallScene("out.ppm");
    args.insert(args.end(), {"-wi", "1200", "-hi", "800"});
    ProcessResult result = RunRanks(2, args, dir, killRankOne);
    EXPECT_NE(result.ExitStatus, 0);
    // Stopped by the job's failure, not by the time limit.
    EXPECT_NE(result.ExitStatus, 124);
    EXPECT_EQ(Occurrences(result.Stderr, "Writing image"), 0u) << result.Stderr;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.ppm")));
}

TEST(MpiRun, RunningOutOfMemoryEndsEveryRankAfterOneLine) {
    TempDir dir;
    // 250 MB of address space for each rank: enough to start, too little for rank 0's frame of
    // 190 MB beside what MPI itself maps.
    const std::vector<std::string> limitMemory = {"/bin/sh", "-c", "ulimit -v 250000; exec \"$@\"", "sh"};
    std::vector<std::string> args = SmallScene("out.ppm");
    args.insert(args.end(), {"-wi", "3840", "-hi", "2160"});
    ProcessResult result = RunRanks(2, args, dir, limitMemory);
    EXPECT_EQ(result.ExitStatus, 1);
    ExpectStderr(result, stamp + R"(Failed to render scene: not enough memory for a 3840x2160 image\n)");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
