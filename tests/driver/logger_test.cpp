// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <time.h>

#include <ctime>

#include "driver/local_time.h"
#include "driver/logger.h"
#include "tests/support/run_process.h"

namespace {

std::tm Calendar(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

TEST(LogLine, StampsLocalDateAndTimeAndEndsInOneNewline) {
    std::tm time = Calendar(2026, 3, 7, 9, 5, 1);
    EXPECT_EQ(driver::LogLine(time, "Rendering scene..."), "2026/03/07 09:05:01 Rendering scene...\n");
    EXPECT_EQ(driver::LogLine(time, "Tessel Rendering Time: 1.5s\n"), "2026/03/07 09:05:01 Tessel Rendering Time: 1.5s\n");
    EXPECT_EQ(driver::LogLine(time, ""), "2026/03/07 09:05:01 \n");
    EXPECT_EQ(driver::LogLine(Calendar(1999, 12, 31, 23, 59, 59), "x\n\n"), "1999/12/31 23:59:59 x\n\n");
}

// The precise real-time clock just after it turns to a new second.
timespec JustAfterASecondBegins() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t next = now.tv_sec + 1;
    // Asleep for most of the wait, awake for its last two milliseconds.
    const long nearly = 1'000'000'000L - now.tv_nsec - 2'000'000L;
    if (nearly > 0) {
        timespec pause{0, nearly};
        nanosleep(&pause, nullptr);
    }
    do {
        clock_gettime(CLOCK_REALTIME, &now);
    } while (now.tv_sec < next);
    return now;
}

std::time_t SecondsOf(std::tm local) { return std::mktime(&local); }

// The coarse clock that std::time reads lags the precise one by up to a scheduler tick: just
// after a second begins it still shows the one before, and a run's first line would be
// stamped before the run began.
TEST(LocalTimeNow, NeverReadsEarlierThanThePreciseClockJustBefore) {
    const timespec before = JustAfterASecondBegins();
    EXPECT_GE(SecondsOf(driver::LocalTimeNow()), before.tv_sec);
}

TEST(Log, TheRunsStampsFallWithinTheRun) {
    testsupport::TempDir dir;
    const timespec start = JustAfterASecondBegins();
    testsupport::ProcessResult result = testsupport::RunTessel({"-j", "absent.json"}, dir.Path());
    timespec end{};
    clock_gettime(CLOCK_REALTIME, &end);
    std::tm stamp{};
    ASSERT_NE(strptime(result.Stderr.c_str(), "%Y/%m/%d %H:%M:%S ", &stamp), nullptr) << result.Stderr;
    stamp.tm_isdst = -1;
    EXPECT_GE(std::mktime(&stamp), start.tv_sec) << result.Stderr;
    EXPECT_LE(std::mktime(&stamp), end.tv_sec) << result.Stderr;
}

}  // namespace
