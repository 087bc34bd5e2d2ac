// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "driver/local_time.h"
#include "driver/logger.h"

namespace {

// Builds calendar times by hand and checks the exact log line made from each, so the result
// depends on neither clock nor time zone. Date and time fields are padded with zeros.
std::tm Calendar(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    // std::tm counts years from 1900 and months from 0: March 2026 is stored as 126 and 2.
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
    EXPECT_EQ(driver::LogLine(time, "Tessel Rendering Time: 1.5s\n"),
              "2026/03/07 09:05:01 Tessel Rendering Time: 1.5s\n");
    EXPECT_EQ(driver::LogLine(time, ""), "2026/03/07 09:05:01 \n");
    EXPECT_EQ(driver::LogLine(Calendar(1999, 12, 31, 23, 59, 59), "x\n\n"), "1999/12/31 23:59:59 x\n\n");
}

// The system clock just after it turns to a new second, in seconds since the epoch.
std::time_t JustAfterASecondBegins() {
    using Clock = std::chrono::system_clock;
    const auto next = std::chrono::floor<std::chrono::seconds>(Clock::now()) + std::chrono::seconds(1);
    // Asleep for most of the wait, awake for its last two milliseconds.
    std::this_thread::sleep_until(next - std::chrono::milliseconds(2));
    while (Clock::now() < next) {
    }
    return Clock::to_time_t(next);
}

// The coarse clock that std::time reads lags the precise one by up to a scheduler tick: just
// after a second begins it still shows the one before, and a run's first line would be
// stamped before the run began.
TEST(LocalTimeNow, NeverReadsEarlierThanTheSystemClockJustBefore) {
    const std::time_t before = JustAfterASecondBegins();
    std::tm now = driver::LocalTimeNow();
    EXPECT_GE(std::mktime(&now), before);
}

}  // namespace
