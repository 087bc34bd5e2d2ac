// SPDX-License-Identifier: Apache-2.0
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/processors.h"
#include "renderer/renderer.h"
#include "tests/support/run_process.h"

namespace {

using testsupport::RunTessel;

// The listing as a user sees it; the process-level default is the processor count.
std::string ExpectedUsage() {
    // The adjacent literals and TESSEL_BINARY join into one literal at compile time, so that macro
    // must itself be a string literal. The result is compared byte for byte, which makes the tabs,
    // the doubled spaces and the final newline part of the expectation.
    return "Usage of " TESSEL_BINARY
           ":\n"
           "  -fn string\n"
           "    \t"
           R"x(Path to save file to e.g. C:\Users\image_name or .\created_images\default.ppm)x"
           R"x( (default "./created_images/default.ppm"))x"
           "\n"
           "  -hi int\n"
           "    \tHeight of the processed image (default 800)\n"
           "  -j string\n"
           "    \tGive the path to a json-file, which gives the 2D scene which will be processed by the ray tracer"
           R"x( (default "./scenes/default_scene.json"))x"
           "\n"
           "  -p int\n"
           "    \tNumber of processes for parallelism (default " +
           std::to_string(driver::AvailableProcessors()) +
           ")\n"
           "  -t int\n"
           "    \tNumber of threads for parallelism (default 4)\n"
           "  -wi int\n"
           "    \tWidth of the processed image (default 1200)\n";
}

// Brackets keep the argument boundaries visible in a failure trace: {"-fn", ""} becomes "[-fn][]",
// where joining with spaces would hide the empty argument.
std::string Join(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += "[" + arg + "]";
    }
    return text;
}

TEST(CommandLine, HelpPrintsTheUsageListingAndSucceeds) {
    // A value attached to a help flag is ignored, even an empty one. In the last case help ends
    // the reading, so the unknown -zzz behind it is not reported.
    const std::vector<std::vector<std::string>> cases = {
        {"-h"}, {"-help"}, {"--help"}, {"--h"}, {"-h=x"}, {"-help="}, {"-wi", "640", "-h", "-zzz"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(Join(args));
        testsupport::ProcessResult result = RunTessel(args);
        EXPECT_EQ(result.ExitStatus, 0);
        // The listing goes to stderr even when it was asked for and the status is 0; stdout stays
        // empty.
        EXPECT_EQ(result.Stderr, ExpectedUsage());
        EXPECT_EQ(result.Stdout, "");
    }
}

TEST(CommandLine, BadCommandLinePrintsOneLineAndTheListing) {
    struct Case {
        std::vector<std::string> args;
        // The message without its newline, which the comparison below adds before the listing.
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"-zzz"}, "flag provided but not defined: -zzz"},
        {{"-WI", "640"}, "flag provided but not defined: -WI"},
        {{"--width=640"}, "flag provided but not defined: -width"},
        {{"-wi"}, "flag needs an argument: -wi"},
        {{"-hi", "600", "--fn"}, "flag needs an argument: -fn"},
        {{"-wi", "12.5"}, R"(invalid value "12.5" for flag -wi: parse error)"},
        {{"-p="}, R"(invalid value "" for flag -p: parse error)"},
        {{"-hi", "1_"}, R"(invalid value "1_" for flag -hi: parse error)"},
        {{"-wi", "say \"hi\"\n"}, R"(invalid value "say \"hi\"\n" for flag -wi: parse error)"},
        {{"-hi=99999999999999999999"}, R"(invalid value "99999999999999999999" for flag -hi: value out of range)"},
        {{"-p", "-9223372036854775809"}, R"(invalid value "-9223372036854775809" for flag -p: value out of range)"},
        {{"---wi=640"}, "bad flag syntax: ---wi=640"},
        {{"-=640"}, "bad flag syntax: -=640"},
        {{"--=x"}, "bad flag syntax: --=x"},
        // Whatever an unknown argument holds, the message stays one line.
        {{"-two\nlines"}, R"(flag provided but not defined: -"two\nlines")"},
        {{"---\x1b[2J"}, R"(bad flag syntax: "---\x1b[2J")"},
        {{"-t", "0"}, R"(invalid value "0" for flag -t: must be at least 1)"},
        {{"-t=-0x2"}, R"(invalid value "-0x2" for flag -t: must be at least 1)"},
        // The first fault met is the one reported, and help after it is never reached.
        {{"-wi", "x", "-zzz", "-h"}, R"(invalid value "x" for flag -wi: parse error)"},
        {{"-t", "0", "-t", "4"}, R"(invalid value "0" for flag -t: must be at least 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Join(c.args));
        testsupport::ProcessResult result = RunTessel(c.args);
        // Status 2 sets a rejected command line apart from a request for help, which prints the
        // same listing but exits with 0.
        EXPECT_EQ(result.ExitStatus, 2);
        EXPECT_EQ(result.Stderr, c.line + "\n" + ExpectedUsage());
        EXPECT_EQ(result.Stdout, "");
    }
}

TEST(CommandLine, OutputPathShorterThanTwoBytesStopsBeforeAnyFile) {
    // The empty name has to be attached as "-fn=". A bare -fn would take the "-j" appended below
    // as its value, and that is two bytes long and so accepted.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-fn", "a"}, {"-fn="}}) {
        SCOPED_TRACE(Join(args));
        // Declared inside the loop because the check at the end expects a directory holding
        // nothing but this pass's scene.
        testsupport::TempDir dir;
        testsupport::WriteFile(dir.File("scene.json"), "{\"Spheres\": []}");
        std::vector<std::string> withScene = args;
        withScene.insert(withScene.end(), {"-j", "scene.json", "-wi", "128", "-hi", "128"});
        testsupport::ProcessResult result = RunTessel(withScene, dir.Path());
        EXPECT_EQ(result.ExitStatus, 2);
        // The stop is no log line: it carries no date.
        EXPECT_TRUE(result.Stderr.starts_with("panic: Filename must be atleast two characters long!\n"))
            << result.Stderr;
        EXPECT_EQ(result.Stdout, "");
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            files.push_back(entry.path().filename().string());
        }
        // The whole listing is compared, so an image or a newly created folder would show up as an
        // extra entry. With a single name expected, the unspecified order of directory_iterator
        // does not matter.
        EXPECT_EQ(files, std::vector<std::string>{"scene.json"});
    }
}

// Settles a command line that must be accepted; the failing ones are run as the real binary
// above.
driver::Settings Settle(std::vector<std::string> args) {
    // Takes the place of argv[0], the program name, so that the options under test start at index
    // 1.
    args.insert(args.begin(), "tessel");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        // These pointers refer to the strings inside args, so args must not be changed or
        // destroyed before the call below returns. No null pointer closes the list; argc alone
        // marks its end.
        argv.push_back(arg.c_str());
    }
    driver::Settings settings;
    std::optional<int> status = driver::SettleCommandLine(static_cast<int>(argv.size()), argv.data(), settings);
    // An empty status means the run may go on, while a value is an exit status. EXPECT is needed
    // here because the ASSERT macros return without a value and do not compile in a function that
    // returns Settings.
    EXPECT_FALSE(status.has_value()) << Join(args);
    return settings;
}

struct SizeCase {
    std::vector<std::string> args;
    std::int64_t width;
    std::int64_t height;
};

void ExpectSizes(const std::vector<SizeCase>& cases) {
    for (const SizeCase& c : cases) {
        // The expectations below are shared by several tests and many cases, so the trace is what
        // tells which command line failed.
        SCOPED_TRACE(Join(c.args));
        driver::Settings settings = Settle(c.args);
        EXPECT_EQ(settings.Width, c.width);
        EXPECT_EQ(settings.Height, c.height);
    }
}

TEST(SettleCommandLine, NoArgumentsGiveTheDefaults) {
    driver::Settings settings = Settle({});
    EXPECT_EQ(settings.Filename, "./created_images/default.ppm");
    EXPECT_EQ(settings.JsonFilePath, "./scenes/default_scene.json");
    // This default depends on the machine, so it is asked for at run time instead of being written
    // as a number.
    EXPECT_EQ(settings.NumProcesses, driver::AvailableProcessors());
    EXPECT_EQ(settings.NumThreads, 4);
    EXPECT_EQ(settings.Width, 1200);
    EXPECT_EQ(settings.Height, 800);
}

TEST(SettleCommandLine, ReadsOptionsUpToTheFirstNonOption) {
    // A repeated option keeps its last value. "--", a lone "-", a plain word and an empty argument
    // all end the options, so a later -hi has no effect and a later -zzz is no error. Prefixes set
    // the base and underscores may separate digits: 0x780 is 1920, 0b1000000000 is 512 and 1_024
    // is 1024.
    const std::vector<SizeCase> cases = {
        {{"-wi", "1920", "-hi", "1080"}, 1920, 1080},
        {{"--wi=1920", "--hi", "1080"}, 1920, 1080},
        {{"-wi=1920", "-wi", "640"}, 640, 800},
        {{"-wi", "640", "--", "-hi", "600"}, 640, 800},
        {{"-wi", "640", "-", "-hi", "600"}, 640, 800},
        {{"-wi", "640", "scene", "-hi", "600", "-zzz"}, 640, 800},
        {{"", "-wi", "640"}, 1200, 800},
        {{"--", "-zzz"}, 1200, 800},
        {{"-wi=0x780", "-hi=0b1000000000", "-t", "0o10"}, 1920, 512},
        {{"-hi", "+600", "-wi", "1_024"}, 1024, 600},
    };
    ExpectSizes(cases);
    EXPECT_EQ(Settle({"-t=0o10"}).NumThreads, 8);
    // The next argument is the value whatever it looks like.
    EXPECT_EQ(Settle({"-fn", "-j"}).Filename, "-j");
    // The "--" is consumed as the value of -j and does not end the options; the missing suffix is
    // then added to it.
    EXPECT_EQ(Settle({"-j", "--", "-wi", "640"}).JsonFilePath, "--.json");
    // The argument is split at its first equals sign, and later ones belong to the value.
    EXPECT_EQ(Settle({"-fn=a=b"}).Filename, "a=b");
}

TEST(SettleCommandLine, ClampsTheImageSize) {
    // Width is held to 128 through 3840 and height to 128 through 2160, bounds included. Sizes
    // outside are moved to the nearest bound without an error, right up to the ends of the 64-bit
    // range. "010" ends at 128 whether read as 8 or as 10, so it does not pin down the base.
    const std::vector<SizeCase> cases = {
        {{"-wi", "100", "-hi", "5000"}, 128, 2160},
        {{"-wi", "4000"}, 3840, 800},
        {{"-wi", "-7"}, 128, 800},
        {{"-wi", "010"}, 128, 800},
        {{"-wi", "0x780"}, 1920, 800},
        {{"-wi", "128", "-hi", "2160"}, 128, 2160},
        {{"-wi", "3840", "-hi", "128"}, 3840, 128},
        {{"-wi", "127", "-hi", "2161"}, 128, 2160},
        {{"-wi", "9223372036854775807", "-hi", "-9223372036854775808"}, 3840, 128},
    };
    ExpectSizes(cases);
}

TEST(SettleCommandLine, CompletesTheScenePath) {
    // The suffix is added unless the path already ends in exactly ".json", case included. "json"
    // lacks the dot and "dir/x.json/" ends in a slash, so both get it, and an empty path becomes
    // ".json".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"scene", "scene.json"}, {"scene.JSON", "scene.JSON.json"},
        {"my.json", "my.json"},  {".json", ".json"},
        {"json", "json.json"},   {"a", "a.json"},
        {"", ".json"},           {"dir/x.json/", "dir/x.json/.json"},
    };
    for (const auto& [given, settled] : cases) {
        SCOPED_TRACE(given);
        // Attaching the value with an equals sign lets the empty path be passed in the same way as
        // the others.
        EXPECT_EQ(Settle({"-j=" + given}).JsonFilePath, settled);
    }
}

TEST(SettleCommandLine, CompletesTheOutputPath) {
    // Names of two to four bytes are kept as given, so "abcd" gains no suffix. From five bytes on,
    // ".ppm" is added unless the name already ends in exactly that: "image" becomes "image.ppm",
    // while "x.ppm" stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ab", "ab"},       {"abc", "abc"},         {"a.pp", "a.pp"},       {"abcd", "abcd"},
        {".ppm", ".ppm"},   {"image", "image.ppm"}, {"out.ppm", "out.ppm"}, {"out.PPM", "out.PPM.ppm"},
        {"x.ppm", "x.ppm"}, {"\u00e9", "\u00e9"},  // one character, two bytes: long enough
    };
    for (const auto& [given, settled] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(Settle({"-fn", given}).Filename, settled);
    }
}

TEST(SettleCommandLine, SetsTheProcessCountAndProcessorLimit) {
    const std::int64_t available = driver::AvailableProcessors();
    struct Case {
        std::string p;
        std::int64_t processes;
        std::int64_t limit;
    };
    // Zero and counts above the available processors become the available count. Negative counts
    // are kept as given, but the processor limit beside them is still the available count. With 8
    // processors, "9" gives 8 and 8, "1" gives 1 and 1, and "-3" gives -3 and 8.
    const std::vector<Case> cases = {
        {"0", available, available},
        {std::to_string(available + 1), available, available},
        {"9223372036854775807", available, available},
        {std::to_string(available), available, available},
        {"1", 1, 1},
        {"-3", -3, available},
        {"-9223372036854775808", INT64_MIN, available},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        const driver::Settings settings = Settle({"-p", c.p});
        EXPECT_EQ(settings.NumProcesses, c.processes);
        EXPECT_EQ(settings.ProcessorLimit, c.limit);
    }
    // Leaving -p out must settle to the same pair as "-p 0".
    EXPECT_EQ(Settle({}).NumProcesses, available);
    EXPECT_EQ(Settle({}).ProcessorLimit, available);
}

}  // namespace
