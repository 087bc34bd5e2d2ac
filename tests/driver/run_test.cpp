// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/sanitized.h"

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

// The run draws a fresh seed, so two runs of one scene differ in their noise; a seed held
// fixed gives the same bytes again, whichever engine renders.
TEST(Run, EveryRunDrawsItsOwnSeed) {
    TempDir dir;
    const std::vector<std::string> small = {"-wi", "32", "-hi", "24", "-p", "1", "-t", "2"};
    auto run = [&](const std::string& name) {
        std::vector<std::string> args = small;
        args.insert(args.end(), {"-fn", name});
        EXPECT_EQ(RunSmall(dir, args).ExitStatus, 0);
        return ReadFile(dir.File(name));
    };
    EXPECT_NE(run("first.ppm"), run("second.ppm"));

    auto seeded = [&](const std::string& seed, const std::string& engine, const std::string& name) {
        std::vector<std::string> args = {seed, engine, "-j", "scene.json", "-fn", name};
        args.insert(args.end(), small.begin(), small.end());
        EXPECT_EQ(testsupport::RunProcess(TESSEL_SEEDED_BINARY, args, dir.Path()).ExitStatus, 0);
        return ReadFile(dir.File(name));
    };
    const std::string fixed = seeded("7", "lanes", "fixed.ppm");
    EXPECT_EQ(seeded("7", "lanes", "again.ppm"), fixed);
    EXPECT_EQ(seeded("7", "scalar", "scalar.ppm"), fixed);
    EXPECT_NE(seeded("8", "lanes", "other.ppm"), fixed);
}

// The stamp of a run's first line is never earlier than the second it began in, even just
// after that second begins: the coarse clock that std::time reads would still show the one
// before.
TEST(Run, LogStampsFallWithinTheRun) {
    TempDir dir;
    timespec start{};
    clock_gettime(CLOCK_REALTIME, &start);
    // Awake for the last two milliseconds before the next second, then started right after it.
    timespec pause{0, std::max(0L, 1'000'000'000L - start.tv_nsec - 2'000'000L)};
    nanosleep(&pause, nullptr);
    do {
        clock_gettime(CLOCK_REALTIME, &start);
    } while (start.tv_nsec > 500'000'000L);
    ProcessResult result = RunTessel({"-j", "absent.json"}, dir.Path());
    timespec end{};
    clock_gettime(CLOCK_REALTIME, &end);
    std::tm stamp{};
    ASSERT_NE(strptime(result.Stderr.c_str(), "%Y/%m/%d %H:%M:%S ", &stamp), nullptr) << result.Stderr;
    stamp.tm_isdst = -1;
    const std::time_t stamped = std::mktime(&stamp);
    EXPECT_GE(stamped, start.tv_sec) << result.Stderr;
    EXPECT_LE(stamped, end.tv_sec) << result.Stderr;
}

// Bands beyond the rows cost nothing: thread counts up to the largest there is render at
// once, and the same image as one thread does.
TEST(Run, HugeThreadCountsRenderTheImageOfOneThread) {
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    auto seeded = [&](const std::string& processes, const std::string& threads, const std::string& name) {
        ProcessResult result = testsupport::RunProcess(
            TESSEL_SEEDED_BINARY,
            {"7", "lanes", "-j", "scene.json", "-wi", "128", "-hi", "128", "-p", processes, "-t", threads, "-fn", name},
            dir.Path());
        EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
        return ReadFile(dir.File(name));
    };
    const std::string oneThread = seeded("1", "1", "one.ppm");
    EXPECT_EQ(seeded("1", "9223372036854775807", "largest.ppm"), oneThread);
    EXPECT_EQ(seeded("1000000", "1000000000", "many.ppm"), oneThread);
    EXPECT_EQ(seeded("3", "267", "past_the_rows.ppm"), oneThread);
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
    ExpectStderr(result,
                 stamp + R"(Failed to load spheres from JSON: cannot open absent\.json: No such file or directory\n)");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// `text` as a regular expression that matches it alone.
std::string Literally(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A scene whose content does not load: one line with the first fault in its place, how to
// mend it where the cause is sure, and the command that lists every fault of the file.
TEST(Run, SceneFaultIsOneLineWithItsPlaceAndTheCheckToRun) {
    struct Case {
        std::string Name;  // the file's, given to -j without ".json"
        std::string Text;
        std::string Fault;
    };
    const std::vector<Case> cases = {
        {"u16le", std::string("\xFF\xFE{\0}\0", 6), "1:1: the file is UTF-16 (little-endian); save it as UTF-8"},
        {"u16be", std::string("\xFE\xFF\0{\0}", 6), "1:1: the file is UTF-16 (big-endian); save it as UTF-8"},
        {"unmarked", std::string("{\0}\0", 4),
         "1:1: the file is UTF-16 (little-endian, without a byte-order mark); save it as UTF-8"},
        {"marked", "\xEF\xBB\xBF{}",
         "1:1: syntax error: the file starts with a byte-order mark; save it as UTF-8 without a byte-order mark"},
        {"comma", "{\"Spheres\": [\n  {\"Radius\": 1},\n]}",
         "2:16: syntax error: a comma after the last element of an array, before ']', which JSON does not allow; "
         "remove the comma"},
        {"values",
         "{\"Spheres\": [\n  {\"Radius\": \"1\", \"Center\": [0, 1, 0], \"Material\": {\"MaterialType\": 2}}]}",
         "2:14: Spheres[0].Radius: expected a number, found a string"},
        {"vector", "{\"Spheres\": [{\"Center\": [0, 1, 0], \"Material\": {\"MaterialType\": 2}}]}",
         "1:25: Spheres[0].Center: expected an object, found an array; write a vector as {\"X\": 0, \"Y\": 1, \"Z\": "
         "0}"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::WriteFile(dir.File(c.Name + ".json"), c.Text);
        ProcessResult result = RunTessel({"-j", c.Name, "-fn", "out.ppm"}, dir.Path());
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectStderr(result, stamp +
                                 Literally("Failed to load spheres from JSON: " + c.Name + ".json:" + c.Fault +
                                           "; check the whole file with: tessel-check " + c.Name + ".json") +
                                 "\n");
    }
    // A name a shell would split is quoted in the command.
    testsupport::WriteFile(dir.File("my scene.json"), "[]");
    ExpectStderr(RunTessel({"-j", "my scene.json", "-fn", "out.ppm"}, dir.Path()),
                 stamp +
                     Literally("Failed to load spheres from JSON: my scene.json:1:1: top-level value: expected an "
                               "object, found an array; check the whole file with: tessel-check \"my scene.json\"") +
                     "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.ppm")));
}

TEST(Run, MissingDefaultSceneTellsHowToChooseOne) {
    TempDir dir;
    ProcessResult result = RunTessel({"-wi", "128", "-hi", "128"}, dir.Path());
    EXPECT_EQ(result.ExitStatus, 1);
    ExpectStderr(result,
                 stamp + R"(Failed to load spheres from JSON: cannot open \./scenes/default_scene\.json: )"
                         R"(No such file or directory; give a scene with -j(: the examples are installed in .+)?\n)");
}

TEST(Run, OutputInAMissingFolderFailsAfterRendering) {
    TempDir dir;
    ProcessResult result = RunSmall(dir, {"-fn", "nowhere/out.ppm"});
    EXPECT_EQ(result.ExitStatus, 1);
    ExpectStderr(result,
                 renderingLines + stamp + R"(Writing image to nowhere/out\.ppm\n)" + stamp +
                     R"(Failed to create file: cannot create nowhere/out\.ppm: the folder nowhere does not exist; )"
                     R"(create it, or give another image path with -fn\n)");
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

// Runs tessel in `dir` behind a shell that first runs `prelude`, e.g. to set a resource limit,
// close a stream or start a writer into a named pipe.
ProcessResult RunBehind(const TempDir& dir, const std::string& prelude, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", prelude + "\nexec \"$@\"", "sh", TESSEL_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunProcess("/bin/sh", all, dir.Path());
}

// Tessel with the small scene behind such a shell.
ProcessResult RunSmallBehind(const TempDir& dir, const std::string& prelude, std::vector<std::string> args) {
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    std::vector<std::string> all = {"-j", "scene.json", "-wi", "128", "-hi", "128"};
    all.insert(all.end(), args.begin(), args.end());
    return RunBehind(dir, prelude, all);
}

std::vector<std::string> FilesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Run, ClosedStandardErrorNeverLandsInTheImage) {
    TempDir dir;
    // With standard error closed, the image file would otherwise get its number and the last
    // log line with it.
    ProcessResult result = RunSmallBehind(dir, "exec 2>&-", {"-fn", "image.ppm"});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_FALSE(AllBlack(ReadPPM(dir.File("image.ppm"), 128, 128)));
}

TEST(Run, FailingWriteKeepsTheOldImageAndLeavesNothingBehind) {
    // Writes beyond 50 KiB fail (File too large), well before the new image is complete,
    // whether the signal of the file size limit is ignored or left to end the process.
    for (const char* limit : {"trap '' XFSZ; ulimit -f 100", "ulimit -f 100"}) {
        SCOPED_TRACE(limit);
        TempDir dir;
        testsupport::WriteFile(dir.File("image.ppm"), "the old image\n");
        ProcessResult result = RunSmallBehind(dir, limit, {"-fn", "image.ppm"});
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectStderr(result, renderingLines + stamp + R"(Writing image to image\.ppm\n)" + stamp +
                                 R"(Failed to write image: cannot write image\.ppm: File too large\n)");
        EXPECT_EQ(ReadFile(dir.File("image.ppm")), "the old image\n");
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"image.ppm", "scene.json"}));
    }
}

TEST(Run, ReplacedImageKeepsItsModeAndANewOneFollowsTheUmask) {
    TempDir dir;
    testsupport::WriteFile(dir.File("old.ppm"), "the old image\n");
    std::filesystem::permissions(dir.File("old.ppm"), std::filesystem::perms(0640));
    ASSERT_EQ(RunSmallBehind(dir, "umask 027", {"-fn", "old.ppm"}).ExitStatus, 0);
    ASSERT_EQ(RunSmallBehind(dir, "umask 027", {"-fn", "new.ppm"}).ExitStatus, 0);
    EXPECT_EQ(std::filesystem::status(dir.File("old.ppm")).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(std::filesystem::status(dir.File("new.ppm")).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"new.ppm", "old.ppm", "scene.json"}));
}

// A program started in the background with standard error into a pipe, which the test reads
// as it comes, to act at a chosen moment of the run.
class Background {
public:
    // `command` is the program (searched on PATH) and its arguments.
    Background(const std::vector<std::string>& command, const std::string& directory) {
        // Neither end reaches another program started meanwhile.
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            // The signals the tests send act as they do for a user at a terminal, even when the
            // suite was started with them ignored (under nohup, or in the background of a
            // script), which the program would rightly keep.
            for (int watched : {SIGINT, SIGTERM, SIGHUP}) {
                signal(watched, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, 0);
            dup2(nothing, 1);
            dup2(pipeEnds[1], 2);
            if (chdir(directory.c_str()) != 0) {
                _exit(127);
            }
            std::vector<char*> argv;
            for (const std::string& arg : command) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        stderr_ = pipeEnds[0];
    }
    ~Background() { Finish(); }

    // Reads standard error until it shows `text`; false when the program ends first, or when a
    // minute passes.
    bool WaitForLog(const std::string& text) {
        while (log_.find(text) == std::string::npos) {
            pollfd readable{stderr_, POLLIN, 0};
            if (poll(&readable, 1, 60'000) <= 0 || !ReadSome()) {
                return false;
            }
        }
        return true;
    }

    // Polls `ready` until it holds; false when the program ends first.
    bool WaitUntil(const std::function<bool()>& ready) {
        while (!ready()) {
            if (waitpid(child_, &status_, WNOHANG) == child_) {
                ended_ = true;
                return false;
            }
            usleep(200);
        }
        return true;
    }

    void Signal(int signal) { kill(child_, signal); }
    pid_t Pid() const { return child_; }
    // Whether the program has ended, without waiting for it.
    bool Ended() {
        if (!ended_ && waitpid(child_, &status_, WNOHANG) == child_) {
            ended_ = true;
        }
        return ended_;
    }

    // Reads the rest of standard error and waits for the end; returns the wait status.
    int Finish() {
        if (stderr_ >= 0) {
            while (ReadSome()) {
            }
            close(stderr_);
            stderr_ = -1;
        }
        if (child_ > 0 && !ended_) {
            waitpid(child_, &status_, 0);
            ended_ = true;
        }
        return status_;
    }

    const std::string& Log() const { return log_; }

private:
    bool ReadSome() {
        char chunk[4096];
        ssize_t got = read(stderr_, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        log_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    pid_t child_ = -1;
    int stderr_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string log_;
};

// No process renders anything, so the run is nearly all writing: 50 MB of black pixels, which
// take long enough to be caught in the middle.
const std::vector<std::string> longWrite = {"-j",   "scene.json", "-fn",  "image.ppm", "-wi",
                                            "3840", "-hi",        "2160", "-p",        "-3"};

std::string BlackImage(int width, int height) {
    std::string image = "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    image.reserve(image.size() + 6 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int pixel = 0; pixel < width * height; ++pixel) {
        image += "0 0 0\n";
    }
    return image;
}

std::vector<std::string> Command(std::vector<std::string> prefix, const std::vector<std::string>& args) {
    prefix.push_back(TESSEL_BINARY);
    prefix.insert(prefix.end(), args.begin(), args.end());
    return prefix;
}

TEST(Run, TerminatedWhileWritingKeepsTheOldImageAndLeavesNothingBehind) {
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    testsupport::WriteFile(dir.File("image.ppm"), "the old image\n");
    Background run(Command({}, longWrite), dir.Path());
    ASSERT_TRUE(run.WaitForLog("Writing image to")) << run.Log();
    run.Signal(SIGTERM);
    int status = run.Finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << "not stopped by the signal, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(ReadFile(dir.File("image.ppm")), "the old image\n");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"image.ppm", "scene.json"}));
}

// Under nohup a hangup is ignored from the start, and stays ignored while the image is written:
// caught, it would take away the finished image before it could replace the old one.
TEST(Run, HangupIgnoredFromTheStartLeavesTheWriteAlone) {
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    testsupport::WriteFile(dir.File("image.ppm"), "the old image\n");
    Background run(Command({"nohup"}, longWrite), dir.Path());
    ASSERT_TRUE(run.WaitForLog("Writing image to")) << run.Log();
    // The new image is on its way once a file stands beside the old one.
    ASSERT_TRUE(run.WaitUntil([&] { return FilesIn(dir).size() == 3; })) << run.Log();
    run.Signal(SIGHUP);
    int status = run.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << run.Log();
    EXPECT_TRUE(ReadFile(dir.File("image.ppm")) == BlackImage(3840, 2160))
        << "an image of " << std::filesystem::file_size(dir.File("image.ppm")) << " bytes";
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"image.ppm", "scene.json"}));
}

// The command that runs a program without the capability to override file modes, which root
// has: none for another user; for root, setpriv dropping every capability. When root cannot
// drop them here, `unavailable` says so.
std::vector<std::string> WithoutOverride(std::string& unavailable) {
    if (geteuid() != 0) {
        return {};
    }
    if (testsupport::RunProcess("/bin/sh", {"-c", "exec setpriv --bounding-set=-all --inh-caps=-all true"})
            .ExitStatus != 0) {
        unavailable = "setpriv cannot drop the capabilities of root here";
    }
    return {"setpriv", "--bounding-set=-all", "--inh-caps=-all"};
}

// A folder that takes no new file, holding the scene and a writable old image: tessel must
// write the image in place.
class ReadOnlyFolder {
public:
    ReadOnlyFolder() : prefix_(WithoutOverride(unavailable_)) {
        testsupport::WriteFile(dir_.File("scene.json"), smallScene);
        testsupport::WriteFile(dir_.File("image.ppm"), "the old image\n");
        std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0555));
    }
    // Writable again, so that the folder can be removed.
    ~ReadOnlyFolder() { std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755)); }

    // Why in-place writing cannot be tried here; empty when it can.
    const std::string& Unavailable() const { return unavailable_; }
    const std::string& Path() const { return dir_.Path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }
    std::vector<std::string> Tessel(const std::vector<std::string>& args) const { return Command(prefix_, args); }
    // Tessel with the small scene behind a shell that first runs `prelude`.
    ProcessResult RunSmallBehind(const std::string& prelude, const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"-c", prelude + "\nexec \"$@\"", "sh"};
        for (const std::string& arg : Tessel({"-j", "scene.json", "-wi", "128", "-hi", "128"})) {
            all.push_back(arg);
        }
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::RunProcess("/bin/sh", all, dir_.Path());
    }
    std::vector<std::string> Files() const { return FilesIn(dir_); }

private:
    TempDir dir_;
    std::string unavailable_;
    std::vector<std::string> prefix_;
};

// Written in place, an image that cannot fit under the file size limit fails before the old
// image is given up; one that fits replaces it, with no file left beside it.
TEST(Run, InPlaceWriteReplacesTheImageOrFailsBeforeTouchingIt) {
    ReadOnlyFolder folder;
    if (!folder.Unavailable().empty()) {
        GTEST_SKIP() << folder.Unavailable();
    }
    ProcessResult limited = folder.RunSmallBehind("ulimit -f 100", {"-fn", "image.ppm"});
    EXPECT_EQ(limited.ExitStatus, 1);
    ExpectStderr(limited, renderingLines + stamp + R"(Writing image to image\.ppm\n)" + stamp +
                              R"(Failed to write image: cannot write image\.ppm: File too large\n)");
    EXPECT_TRUE(ReadFile(folder.File("image.ppm")) == "the old image\n")
        << ReadFile(folder.File("image.ppm")).substr(0, 200);

    ProcessResult written = folder.RunSmallBehind("", {"-fn", "image.ppm"});
    EXPECT_EQ(written.ExitStatus, 0) << written.Stderr;
    EXPECT_FALSE(AllBlack(ReadPPM(folder.File("image.ppm"), 128, 128)));
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"image.ppm", "scene.json"}));
}

// On a full disk, written in place, the image that cannot fit fails before the old one is
// given up; one that fits only in the old image's own space replaces it. The disk is a small
// tmpfs, mounted in a mount namespace of its own.
TEST(Run, InPlaceWriteOnAFullDiskCountsTheOldImagesSpace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    std::string unavailable;
    std::vector<std::string> withoutOverride = WithoutOverride(unavailable);
    if (!unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    // All black, so that its size is known: some 98 KiB.
    const std::string newImage = BlackImage(128, 128);
    testsupport::WriteFile(dir.File("expected.ppm"), newImage);
    std::filesystem::create_directory(dir.File("full"));
    // $1 the size of the old image (0 for a line of text), $2 the mount point, then the
    // command that runs tessel. What it finds goes to standard output, as the disk is gone
    // when the namespace ends.
    testsupport::WriteFile(dir.File("full.sh"), R"(old=$1; full=$2; expected=$3; shift 3
mount -t tmpfs -o size=256k tessel-test "$full" || exit 99
echo mounted
cd "$full"
if [ "$old" = 0 ]; then printf 'the old image\n' > image.ppm; else head -c "$old" /dev/zero > image.ppm; fi
dd if=/dev/zero of=filler bs=4096 2>/dev/null
chmod 555 .
"$@"
echo "status $?"
if cmp -s image.ppm "$expected"; then echo "the new image"; else head -c 100 image.ppm; fi
ls -A
)");
    struct Case {
        const char* OldBytes;
        int Status;
        std::string Found;  // what the image holds afterwards
        std::string Failure;
    };
    const std::vector<Case> cases = {
        {"0", 1, "the old image\n",
         stamp + R"(Failed to write image: cannot write image\.ppm: No space left on device\n)"},
        {"122880", 0, "the new image\n", stamp + R"(Rendering complete\.\n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("old image of ") + c.OldBytes + " bytes");
        std::vector<std::string> args = {"-c",
                                         "exec unshare -m --propagation private /bin/sh \"$@\"",
                                         "sh",
                                         dir.File("full.sh"),
                                         c.OldBytes,
                                         dir.File("full"),
                                         dir.File("expected.ppm")};
        for (const std::string& arg : Command(withoutOverride, {"-j", dir.File("scene.json"), "-fn", "image.ppm", "-wi",
                                                                "128", "-hi", "128", "-p", "-3"})) {
            args.push_back(arg);
        }
        ProcessResult result = testsupport::RunProcess("/bin/sh", args);
        if (result.Stdout.rfind("mounted\n", 0) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << result.Stderr;
        }
        EXPECT_TRUE(result.Stdout ==
                    "mounted\nstatus " + std::to_string(c.Status) + "\n" + c.Found + "filler\nimage.ppm\n")
            << result.Stdout.substr(0, 200);
        EXPECT_TRUE(std::regex_match(
            result.Stderr, std::regex(renderingLines + stamp + R"(Writing image to image\.ppm\n)" + c.Failure)))
            << result.Stderr;
    }
}

// A second Ctrl-C while the image is written in place acts at once: the user insists, on a
// write that may never end, here to a named pipe that nobody reads.
TEST(Run, SecondInterruptEndsAnInPlaceWriteThatNeverEnds) {
#ifdef TESSEL_THREAD_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer holds back caught signals while a write blocks";
#endif
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    ASSERT_EQ(mkfifo(dir.File("image.ppm").c_str(), 0600), 0);
    Background run(Command({}, longWrite), dir.Path());
    ASSERT_TRUE(run.WaitForLog("Writing image to")) << run.Log();
    // Signals are held off once tessel catches SIGINT: it does so only while writing in place.
    auto catchesInterrupt = [&] {
        std::string status = ReadFile("/proc/" + std::to_string(run.Pid()) + "/status");
        std::smatch caught;
        if (!std::regex_search(status, caught, std::regex(R"(SigCgt:\s*([0-9a-f]+))"))) {
            return false;
        }
        return ((std::stoull(caught[1], nullptr, 16) >> (SIGINT - 1)) & 1) != 0;
    };
    ASSERT_TRUE(run.WaitUntil(catchesInterrupt)) << run.Log();
    run.Signal(SIGINT);
    // The first is held while the write cannot go on.
    usleep(300'000);
    ASSERT_FALSE(run.Ended()) << run.Log();
    run.Signal(SIGINT);
    // A dropped second signal would leave it waiting on the pipe for good.
    for (int waited = 0; waited < 100 && !run.Ended(); ++waited) {
        usleep(100'000);
    }
    if (!run.Ended()) {
        run.Signal(SIGKILL);
        ADD_FAILURE() << "still writing ten seconds after the second SIGINT";
    }
    int status = run.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status << "\n" << run.Log();
}

// An image written whole beside the old one that cannot take its place (here the old image is
// a mount point, which renaming cannot replace) is kept under a name of its own, never over a
// file that is there; the old image stays. The mount is made in a namespace of its own, as
// root or as a user allowed user namespaces.
TEST(Run, WholeImageThatCannotReplaceTheOldOneIsKeptBesideIt) {
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    testsupport::WriteFile(dir.File("image.ppm"), "the old image\n");
    testsupport::WriteFile(dir.File("held.ppm"), "held by a mount\n");
    testsupport::WriteFile(dir.File("image.unsaved.ppm"), "someone's own file\n");
    const std::vector<std::string> seeded = {
        TESSEL_SEEDED_BINARY, "7", "lanes", "-j", "scene.json", "-wi", "128", "-hi", "128"};
    std::vector<std::string> fresh(seeded.begin() + 1, seeded.end());
    fresh.insert(fresh.end(), {"-fn", "fresh.ppm"});
    ASSERT_EQ(testsupport::RunProcess(TESSEL_SEEDED_BINARY, fresh, dir.Path()).ExitStatus, 0);

    std::vector<std::string> args = {"-c",
                                     "exec unshare -rm --propagation private /bin/sh -c "
                                     "'mount --bind held.ppm image.ppm || exit 99; exec \"$@\"' sh \"$@\"",
                                     "sh"};
    args.insert(args.end(), seeded.begin(), seeded.end());
    args.insert(args.end(), {"-fn", "image.ppm"});
    ProcessResult result = testsupport::RunProcess("/bin/sh", args, dir.Path());
    if (result.ExitStatus == 99 || result.ExitStatus == -1 || result.Stderr.find("unshare:") != std::string::npos) {
        GTEST_SKIP() << "cannot mount in a namespace of its own here: " << result.Stderr;
    }
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_TRUE(std::regex_match(
        result.Stderr, std::regex(renderingLines + stamp + R"(Writing image to image\.ppm\n)" + stamp +
                                  R"(Failed to write image: cannot replace image\.ppm: Device or resource busy; )"
                                  R"(the new image is kept in image\.unsaved-2\.ppm\n)")))
        << result.Stderr;
    EXPECT_EQ(ReadFile(dir.File("image.ppm")), "the old image\n");
    EXPECT_EQ(ReadFile(dir.File("image.unsaved.ppm")), "someone's own file\n");
    EXPECT_TRUE(ReadFile(dir.File("image.unsaved-2.ppm")) == ReadFile(dir.File("fresh.ppm")));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"fresh.ppm", "held.ppm", "image.ppm", "image.unsaved-2.ppm",
                                                      "image.unsaved.ppm", "scene.json"}));
}

// A Ctrl-C while the image is written in place waits for the last byte, then ends the run as
// it would have.
TEST(Run, InterruptedInPlaceWriteEndsWithTheWholeImage) {
    ReadOnlyFolder folder;
    if (!folder.Unavailable().empty()) {
        GTEST_SKIP() << folder.Unavailable();
    }
    Background run(folder.Tessel(longWrite), folder.Path());
    ASSERT_TRUE(run.WaitForLog("Writing image to")) << run.Log();
    // Once the old image is given up, the new one is on its way.
    const std::string image = folder.File("image.ppm");
    ASSERT_TRUE(run.WaitUntil([&] { return std::filesystem::file_size(image) != 14; })) << run.Log();
    run.Signal(SIGINT);
    int status = run.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status << "\n" << run.Log();
    EXPECT_TRUE(ReadFile(image) == BlackImage(3840, 2160))
        << "an image of " << std::filesystem::file_size(image) << " bytes";
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"image.ppm", "scene.json"}));
}

// Another writer holds the image written in place: tessel says it waits, leaves the image
// alone meanwhile, and writes it once the other is done. Two tessels write one after the other.
TEST(Run, InPlaceWritersTakeTurns) {
    ReadOnlyFolder folder;
    if (!folder.Unavailable().empty()) {
        GTEST_SKIP() << folder.Unavailable();
    }
    const std::string image = folder.File("image.ppm");
    {
        // Not inherited by tessel, whose copy would keep the lock.
        int held = open(image.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        Background run(folder.Tessel({"-j", "scene.json", "-fn", "image.ppm", "-wi", "128", "-hi", "128"}),
                       folder.Path());
        bool waited = run.WaitForLog("Waiting for another process to finish writing image.ppm\n");
        EXPECT_EQ(ReadFile(image), "the old image\n");
        close(held);
        int status = run.Finish();
        ASSERT_TRUE(waited) << run.Log();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.Log();
        EXPECT_TRUE(
            std::regex_match(run.Log(), std::regex(renderingLines + stamp + R"(Writing image to image\.ppm\n)" + stamp +
                                                   R"(Waiting for another process to finish writing image\.ppm\n)" +
                                                   stamp + R"(Rendering complete\.\n)")))
            << run.Log();
        EXPECT_FALSE(AllBlack(ReadPPM(image, 128, 128)));
    }
    Background first(folder.Tessel(longWrite), folder.Path());
    Background second(folder.Tessel(longWrite), folder.Path());
    for (Background* run : {&first, &second}) {
        int status = run->Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run->Log();
    }
    EXPECT_TRUE(ReadFile(image) == BlackImage(3840, 2160))
        << "an image of " << std::filesystem::file_size(image) << " bytes";
}

TEST(Run, EveryMessageIsOneLineWhateverThePathHolds) {
    TempDir dir;
    ProcessResult missingScene = RunTessel({"-j", "two\nlines.json", "-fn", "out.ppm"}, dir.Path());
    EXPECT_EQ(missingScene.ExitStatus, 1);
    ExpectStderr(
        missingScene,
        stamp +
            R"re(Failed to load spheres from JSON: cannot open "two\\nlines\.json": No such file or directory\n)re");

    ProcessResult missingFolder = RunSmall(dir, {"-fn", "no\nfolder/\x1b[2Jout.ppm"});
    EXPECT_EQ(missingFolder.ExitStatus, 1);
    ExpectStderr(
        missingFolder,
        renderingLines + stamp + R"re(Writing image to "no\\nfolder/\\x1b\[2Jout\.ppm"\n)re" + stamp +
            R"re(Failed to create file: cannot create "no\\nfolder/\\x1b\[2Jout\.ppm": the folder "no\\nfolder" )re"
            R"re(does not exist; create it, or give another image path with -fn\n)re");
}

TEST(Run, EndlessSceneIsRefusedAfterTheLongestSceneFile) {
    TempDir dir;
    // White space, which may stand around the value, without end: it is read and let go of
    // piece by piece, up to the longest scene file.
    ASSERT_EQ(mkfifo(dir.File("endless.json").c_str(), 0600), 0);
    ProcessResult endless = testsupport::RunProcess(
        "/bin/sh",
        {"-c", "yes ' ' > endless.json & exec \"$@\"", "sh", TESSEL_BINARY, "-j", "endless.json", "-fn", "out.ppm"},
        dir.Path());
    EXPECT_EQ(endless.ExitStatus, 1);
    ExpectStderr(
        endless,
        stamp + R"(Failed to load spheres from JSON: cannot read endless\.json: longer than 268435456 bytes\n)");
    // Endless NUL bytes are no JSON from the first byte on.
    std::filesystem::create_symlink("/dev/zero", dir.File("zero.json"));
    ProcessResult zeros = RunTessel({"-j", "zero.json", "-fn", "out.ppm"}, dir.Path());
    EXPECT_EQ(zeros.ExitStatus, 1);
    ExpectStderr(zeros, stamp +
                            R"(Failed to load spheres from JSON: zero\.json:1:1: syntax error: unexpected NUL byte; )"
                            R"(check the whole file with: tessel-check zero\.json\n)");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"endless.json", "zero.json"}));
}

TEST(Run, RunningOutOfMemoryEndsWithOneLine) {
#ifdef TESSEL_SANITIZED
    GTEST_SKIP() << "an address-space limit and a sanitizer do not mix";
#endif
    struct Case {
        std::string Limit;
        std::vector<std::string> Args;
        std::string Lines;
    };
    for (const Case& c : {
             // Enough to start, too little for the 190 MB frame.
             Case{"ulimit -v 150000",
                  {"-wi", "3840", "-hi", "2160"},
                  stamp + R"(Failed to render scene: not enough memory for a 3840x2160 image\n)"},
         }) {
        SCOPED_TRACE(c.Limit);
        TempDir dir;
        std::vector<std::string> args = {"-fn", "out.ppm"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        ProcessResult result = RunSmallBehind(dir, c.Limit, args);
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectStderr(result, c.Lines);
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"scene.json"}));
    }
}

// `count` small diffuse spheres in rows on the ground, each followed by `padding` spaces.
std::string SpheresInRows(int count, std::size_t padding) {
    std::string text = R"({"Spheres": [)";
    for (int i = 0; i < count; ++i) {
        char sphere[160];
        std::snprintf(sphere, sizeof sphere,
                      R"(%s{"Center": {"X": %.2f, "Y": 0.02, "Z": %.2f}, "Radius": 0.02, )"
                      R"("Material": {"MaterialType": 0, "Color": {"X": 0.5, "Y": 0.5, "Z": 0.5}}})",
                      i == 0 ? "" : ",", (i % 400) * 0.05 - 10, (i / 400) * 0.05 - 10);
        text += sphere;
        text.append(padding, ' ');
    }
    return text + "]}";
}

// A scene of `count` small spheres, all inside the ground, so that they cost a render little
// but still fill a hierarchy that is built on several threads.
std::string SpheresUnderTheGround(int count) {
    std::string text = R"({"Spheres": [)";
    for (int i = 0; i < count; ++i) {
        char sphere[160];
        std::snprintf(sphere, sizeof sphere,
                      R"(%s{"Center": {"X": %d, "Y": %d, "Z": %d}, "Radius": 0.05, "Material": {"MaterialType": 0, )"
                      R"("Color": {"X": 0.5, "Y": 0.5, "Z": 0.5}}})",
                      i == 0 ? "" : ",", i % 200 - 100, -1010 - i / 40000, i / 200 % 200 - 100);
        text += sphere;
    }
    return text + "]}";
}

// A scene read through a pipe gives no size to set room aside by: its arrays grow by doubling,
// and from 65,537 to 131,072 spheres they end exactly as large as the smallest array that gets
// memory of its own, which must be released as it was allocated.
TEST(Run, SceneOfManySpheresFromAPipeRendersAndEnds) {
    TempDir dir;
    testsupport::WriteFile(dir.File("spheres.txt"), SpheresInRows(100'000, 0));
    ASSERT_EQ(mkfifo(dir.File("scene.json").c_str(), 0600), 0);
    ProcessResult result = RunBehind(dir, "cat spheres.txt > scene.json &",
                                     {"-j", "scene.json", "-fn", "out.ppm", "-wi", "128", "-hi", "128"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
    EXPECT_FALSE(AllBlack(ReadPPM(dir.File("out.ppm"), 128, 128)));
}

// A large world's hierarchy is built on two threads where a second one can start, and on one
// where none can: here every thread's stack would take more than the address space allows,
// and no process renders, so no render task needs one either.
TEST(Run, LargeWorldIsBuiltWhereNoThreadCanStart) {
#ifdef TESSEL_SANITIZED
    GTEST_SKIP() << "an address-space limit and a sanitizer do not mix";
#endif
    TempDir dir;
    testsupport::WriteFile(dir.File("scene.json"), SpheresInRows(100'000, 0));
    ProcessResult result = RunBehind(dir, "ulimit -s 4000000; ulimit -v 300000",
                                     {"-j", "scene.json", "-fn", "out.ppm", "-p", "-3", "-wi", "128", "-hi", "128"});
    EXPECT_EQ(result.ExitStatus, 0);
    ExpectStderr(result,
                 renderingLines + stamp + R"(Writing image to out\.ppm\n)" + stamp + R"(Rendering complete\.\n)");
    EXPECT_TRUE(AllBlack(ReadPPM(dir.File("out.ppm"), 128, 128)));
}

// The room set aside for a scene is guessed from the file's length: a long file of few spheres
// asks for more than a limit on address space allows, and the arrays then grow instead.
TEST(Run, RoomForALongFileBeyondTheMemoryLimitIsNotNeeded) {
#ifdef TESSEL_SANITIZED
    GTEST_SKIP() << "an address-space limit and a sanitizer do not mix";
#endif
    TempDir dir;
    // 64 MB of text, room for some 640,000 spheres: 51 MB.
    std::string scene = smallScene;
    scene.insert(scene.rfind(']'), std::size_t{64} << 20, ' ');
    testsupport::WriteFile(dir.File("long.json"), scene);
    ProcessResult result =
        RunBehind(dir, "ulimit -v 48000",
                  {"-j", "long.json", "-fn", "out.ppm", "-wi", "128", "-hi", "128", "-p", "1", "-t", "1"});
    EXPECT_EQ(result.ExitStatus, 0);
    ExpectStderr(result,
                 renderingLines + stamp + R"(Writing image to out\.ppm\n)" + stamp + R"(Rendering complete\.\n)");
}

// More memory never makes a scene fail that less memory rendered: room set aside on a guess,
// which may fit where it leaves too little for the world, is given back before the world is
// built. Each rung either renders or fails with one line.
TEST(Run, MoreMemoryNeverFailsWhereLessRendered) {
#ifdef TESSEL_SANITIZED
    GTEST_SKIP() << "an address-space limit and a sanitizer do not mix";
#endif
    TempDir dir;
    // 100,000 spheres of some 540 bytes each: room for five times as many is set aside.
    testsupport::WriteFile(dir.File("scene.json"), SpheresInRows(100'000, 400));
    std::string rendered;
    for (int limit = 30'000; limit <= 126'000; limit += 6'000) {
        const std::string rung = "ulimit -v " + std::to_string(limit);
        SCOPED_TRACE(rung);
        ProcessResult result = RunBehind(
            dir, rung, {"-j", "scene.json", "-fn", "out.ppm", "-wi", "128", "-hi", "128", "-p", "1", "-t", "2"});
        if (result.ExitStatus == 0) {
            rendered = rung;
            continue;
        }
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_TRUE(std::regex_match(result.Stderr,
                                     std::regex("(" + stamp + R"([^\n]*\n)*)" + stamp + R"(Failed to [^\n]*\n)")))
            << result.Stderr;
        EXPECT_EQ(rendered, "") << "rendered under " << rendered << ", failed under more: " << result.Stderr;
    }
    EXPECT_NE(rendered, "");
}

// Where no thread but the first can start, the world's build and the render go on with that
// one alone: the same image, the usual lines. Under a limit of one process for the user
// (root stands above such limits, so root runs the program as nobody), with a world large
// enough to be built on several threads; and under a limit on address space too small for
// the stack of a second thread.
TEST(Run, ThreadsThatCannotStartLeaveTheWorkToTheFirst) {
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    testsupport::WriteFile(dir.File("many.json"), SpheresUnderTheGround(60000));
    const std::vector<std::string> options = {"-j", "many.json", "-wi", "128", "-hi", "128", "-p", "4", "-t", "2"};
    auto seeded = [&](const std::string& prelude, const std::string& name) {
        std::vector<std::string> args = {"-c", prelude + "\nexec \"$@\"", "sh", TESSEL_SEEDED_BINARY, "5", "lanes"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-fn", name});
        return testsupport::RunProcess("/bin/sh", args, dir.Path());
    };
    const ProcessResult free = seeded("", "free.ppm");
    ASSERT_EQ(free.ExitStatus, 0) << free.Stderr;
    const std::string image = ReadFile(dir.File("free.ppm"));

    std::string oneProcess =
        "command -v prlimit >/dev/null || exit 77\n"
        "if [ \"$(id -u)\" = 0 ]; then\n"
        "  command -v setpriv >/dev/null || exit 77\n"
        "  set -- setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"\n"
        "fi\n"
        "set -- prlimit --nproc=1 -- \"$@\"";
#ifdef TESSEL_SANITIZED
    // The leak check at exit needs a thread of its own, which the limit refuses it.
    oneProcess = "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n" + oneProcess;
#endif
    const ProcessResult limited = seeded(oneProcess, "limited.ppm");
    if (limited.ExitStatus == 77) {
        GTEST_SKIP() << "this system has no prlimit, or no setpriv to leave root";
    }
    EXPECT_EQ(limited.ExitStatus, 0);
    ExpectStderr(limited,
                 renderingLines + stamp + R"(Writing image to limited\.ppm\n)" + stamp + R"(Rendering complete\.\n)");
    EXPECT_EQ(ReadFile(dir.File("limited.ppm")), image);

#ifndef TESSEL_SANITIZED
    testsupport::WriteFile(dir.File("scene.json"), smallScene);
    const ProcessResult small = RunSmallBehind(dir, "ulimit -v 16000", {"-fn", "small.ppm", "-p", "2", "-t", "4"});
    EXPECT_EQ(small.ExitStatus, 0);
    ExpectStderr(small,
                 renderingLines + stamp + R"(Writing image to small\.ppm\n)" + stamp + R"(Rendering complete\.\n)");
#endif
}

}  // namespace
