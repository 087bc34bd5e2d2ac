// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "driver/progress.h"
#include "tests/support/run_process.h"

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

constexpr std::int64_t second = 1'000'000'000;

TEST(ShortDuration, TenthsThenMinutesThenHours) {
    struct Case {
        std::int64_t Nanoseconds;
        const char* Text;
    };
    for (const Case& c : {
             Case{-5 * second, "0.0s"},
             Case{0, "0.0s"},
             Case{99'999'999, "0.0s"},
             Case{100'000'000, "0.1s"},
             Case{12 * second + 399'999'999, "12.3s"},
             Case{59 * second + 999'999'999, "59.9s"},
             Case{60 * second, "1m00s"},
             Case{125 * second + 999'999'999, "2m05s"},
             Case{3599 * second, "59m59s"},
             Case{3600 * second, "1h00m"},
             Case{3725 * second, "1h02m"},
             Case{1000 * 3600 * second, "1000h00m"},
         }) {
        EXPECT_EQ(driver::ShortDuration(c.Nanoseconds), c.Text) << c.Nanoseconds;
    }
}

std::string Bar(std::size_t filled, std::size_t width) {
    std::string bar = "[";
    bar.append(filled, '#');
    bar.append(width - filled, ' ');
    return bar + "]";
}

TEST(ProgressLine, FillsTheBarAndEstimatesTheRestWithinTheTerminal) {
    const std::string emptyBar = Bar(0, 30);
    const std::string fullBar = Bar(30, 30);
    struct Case {
        double Fraction;
        std::int64_t Elapsed;
        int Columns;
        std::string Line;
    };
    for (const Case& c : {
             // Nothing done yet: no estimate.
             Case{0, 0, 80, emptyBar + "   0%  0.0s elapsed"},
             Case{0.48, 12'300'000'000, 80, Bar(14, 30) + "  48%  12.3s elapsed, ~13.3s left"},
             // The share is cut down: 100% only when everything is done.
             Case{0.999, second, 80, Bar(29, 30) + "  99%  1.0s elapsed, ~0.0s left"},
             Case{1, 65 * second, 80, fullBar + " 100%  1m05s elapsed, ~0.0s left"},
             Case{0.5, 3725 * second, 80, Bar(15, 30) + "  50%  1h02m elapsed, ~1h02m left"},
             // Unknown width counts as 80 columns.
             Case{0, 0, 0, emptyBar + "   0%  0.0s elapsed"},
             // Out of range and NaN shares are held to 0..1.
             Case{-0.5, 0, 80, emptyBar + "   0%  0.0s elapsed"},
             Case{std::nan(""), 0, 80, emptyBar + "   0%  0.0s elapsed"},
             Case{2, 10 * second, 80, fullBar + " 100%  10.0s elapsed, ~0.0s left"},
             // A first row of thousands in no time makes an absurd estimate, held in range.
             Case{1e-300, 10 * second, 80, emptyBar + "   0%  10.0s elapsed, ~277h46m left"},
             // Narrower terminals: the bar shrinks to 10, then goes; then the estimate, then
             // the elapsed time; and never a character in the last column.
             Case{0.5, second, 50, Bar(8, 16) + "  50%  1.0s elapsed, ~1.0s left"},
             Case{0.5, second, 44, Bar(5, 10) + "  50%  1.0s elapsed, ~1.0s left"},
             Case{0.5, second, 43, " 50%  1.0s elapsed, ~1.0s left"},
             Case{0.5, second, 31, " 50%  1.0s elapsed, ~1.0s left"},
             Case{0.5, second, 30, " 50%  1.0s elapsed"},
             Case{0.5, second, 19, " 50%  1.0s elapsed"},
             Case{0.5, second, 18, " 50%"},
             Case{0.5, second, 5, " 50%"},
             Case{0.5, second, 4, ""},
             Case{0.5, second, 1, ""},
         }) {
        std::string line = driver::ProgressLine(c.Fraction, c.Elapsed, c.Columns);
        EXPECT_EQ(line, c.Line) << c.Fraction << " " << c.Elapsed << " " << c.Columns;
        EXPECT_LT(line.size(), static_cast<std::size_t>(c.Columns > 0 ? c.Columns : 80));
    }
}

// The share done is the share of the time by which the predicted schedule finishes the cost
// done, once the render has one, and the share of the rows before.
TEST(DoneFraction, FollowsThePredictedScheduleOnceThereIsOne) {
    renderer::RenderCost cost;
    EXPECT_EQ(driver::DoneFraction(10, 40, cost), 0.25);
    EXPECT_EQ(driver::DoneFraction(0, 0, cost), 0.0);
    // Two workers, bands of 3, 1 and 1 taken in turn: both busy until time 2 (4 of the 5
    // done), then one alone until 3.
    cost.Schedule = renderer::PredictedSchedule(std::vector<std::int64_t>{3, 1, 1}, 2);
    cost.Total.store(5);
    for (auto [done, share] : {std::pair{0, 0.0}, {2, 1.0 / 3}, {4, 2.0 / 3}, {5, 1.0}}) {
        cost.Done.store(done);
        EXPECT_DOUBLE_EQ(driver::DoneFraction(0, 40, cost), share) << done;
    }
}

// The predicted schedule of bands in their order: the cost done at each start and end.
TEST(PredictedSchedule, FollowsTheBandsAsFreeWorkersTakeThem) {
    struct Case {
        std::vector<std::int64_t> Costs;
        std::int64_t Workers;
        std::vector<renderer::SchedulePoint> Schedule;
    };
    for (const Case& c : {
             // One worker: the cost grows evenly with the time.
             Case{{2, 2}, 1, {{0, 0}, {2, 0.5}, {4, 1}}},
             // More workers than bands: the last band alone at the end.
             Case{{4, 2}, 8, {{0, 0}, {4, 0.5}, {6, 1}}},
             // Bands of no cost end where they start.
             Case{{2, 0, 2}, 2, {{0, 0}, {4, 1}}},
             // The dearest band last: the end waits for it.
             Case{{1, 1, 4}, 2, {{0, 0}, {2, 0.2}, {6, 1}}},
             Case{{}, 4, {{0, 0}}},
         }) {
        const std::vector<renderer::SchedulePoint> schedule = renderer::PredictedSchedule(c.Costs, c.Workers);
        ASSERT_EQ(schedule.size(), c.Schedule.size()) << c.Costs.size() << " bands, " << c.Workers << " workers";
        for (std::size_t i = 0; i < schedule.size(); ++i) {
            EXPECT_DOUBLE_EQ(schedule[i].Done, c.Schedule[i].Done) << i;
            EXPECT_DOUBLE_EQ(schedule[i].Time, c.Schedule[i].Time) << i;
        }
    }
}

const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
const std::string fourLogLines = stamp + R"(Rendering scene\.\.\.\n)" + stamp + R"(Tessel Rendering Time: [^\n]+\n)" +
                                 stamp + R"(Writing image to out\.ppm\n)" + stamp + R"(Rendering complete\.\n)";

// A shell command that renders a small scene into out.ppm in `dir`.
std::string RenderCommand(const TempDir& dir) {
    testsupport::WriteFile(dir.File("scene.json"), R"({"Spheres": [
  {"Center": {"X": 0, "Y": 1, "Z": 0}, "Radius": 1, "Material": {"MaterialType": 2, "RefractiveIndex": 1.5}}
]})");
    return std::string("'") + TESSEL_BINARY + "' -wi 128 -hi 128 -j scene.json -fn out.ppm";
}

// What a terminal shows after receiving `output`: a carriage return goes back to the start of
// the line, a line feed goes down one line, anything else overwrites. Spaces at the ends of
// lines do not show.
std::string Screen(const std::string& output) {
    std::vector<std::string> lines(1);
    std::size_t row = 0;
    std::size_t column = 0;
    for (char c : output) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == lines.size()) {
                lines.emplace_back();
            }
        } else {
            std::string& line = lines[row];
            if (line.size() <= column) {
                line.resize(column + 1, ' ');
            }
            line[column++] = c;
        }
    }
    std::string screen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        line.erase(line.find_last_not_of(' ') + 1);
        screen += line;
        if (i + 1 < lines.size()) {
            screen += '\n';
        }
    }
    return screen;
}

TEST(Progress, OnATerminalTheStatusLineIsDrawnFittedAndErased) {
    // The pseudo-terminal of `script` has no size unless one is set, which the renderer must
    // take for 80 columns.
    struct Case {
        const char* Setup;
        std::size_t Columns;
    };
    for (const Case& c : {Case{"", 80}, Case{"stty cols 50 && ", 50}}) {
        SCOPED_TRACE(c.Columns);
        TempDir dir;
        ProcessResult result = testsupport::RunProcess(
            "/usr/bin/script", {"-qec", std::string(c.Setup) + "exec " + RenderCommand(dir), "/dev/null"}, dir.Path());
        ASSERT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
        EXPECT_FALSE(testsupport::ReadFile(dir.File("out.ppm")).empty());

        // The terminal turns each line feed into a carriage return and a line feed.
        const std::string& output = result.Stdout;
        EXPECT_TRUE(std::regex_match(Screen(output), std::regex(fourLogLines))) << output;

        // Between the first log line and the second: redraws, each starting with a carriage
        // return, then spaces over the widest of them and a carriage return.
        std::smatch parts;
        ASSERT_TRUE(
            std::regex_search(output, parts, std::regex(R"(Rendering scene\.\.\.\r\n((\r[^\r\n]*)+)\r)" + stamp)))
            << output;
        std::string drawing = parts[1];
        std::vector<std::string> segments;
        for (std::size_t start = 1; start <= drawing.size();) {
            std::size_t end = std::min(drawing.find('\r', start), drawing.size());
            segments.push_back(drawing.substr(start, end - start));
            start = end + 1;
        }
        ASSERT_GE(segments.size(), 2u) << output;
        std::string erase = segments.back();
        segments.pop_back();
        EXPECT_EQ(erase.find_first_not_of(' '), std::string::npos) << output;
        const std::regex statusLine(R"(\[[# ]{10,30}\] +\d{1,3}%  \d+\.\ds elapsed(, ~\S+ left)? *)");
        for (const std::string& segment : segments) {
            EXPECT_TRUE(std::regex_match(segment, statusLine)) << '"' << segment << '"';
            EXPECT_LT(segment.size(), c.Columns) << segment;
            EXPECT_GE(erase.size(), segment.size()) << output;
        }
    }
}

TEST(Progress, WithStandardErrorPipedOnlyTheLogLinesAppear) {
    TempDir dir;
    ProcessResult result = testsupport::RunProcess("/bin/sh", {"-c", RenderCommand(dir) + " 2>&1 | cat"}, dir.Path());
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_TRUE(std::regex_match(result.Stdout, std::regex(fourLogLines))) << result.Stdout;
    EXPECT_EQ(result.Stderr, "");
}

}  // namespace
