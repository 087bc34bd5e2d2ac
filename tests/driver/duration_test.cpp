// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "driver/duration.h"

namespace {

// Runs a table of nanosecond counts through the formatter and compares the whole text. Below one
// second a single unit carries the value; from one second on, hours, minutes and seconds are
// joined. Once a larger unit appears, the smaller ones stay even at zero, as in 1h0m0s, and
// trailing zeros of a fraction are dropped.
TEST(DurationText, PicksTheUnitAndKeepsEveryDigitThatMatters) {
    constexpr std::int64_t second = 1'000'000'000;
    constexpr std::int64_t minute = 60 * second;
    constexpr std::int64_t hour = 60 * minute;
    struct Case {
        std::int64_t Nanoseconds;
        const char* Text;
    };
    // The smallest value has a magnitude one above the largest, so it cannot be negated in 64
    // bits; its text ends in 808 where the largest ends in 807.
    for (const Case& c : {
             // Zero is written in seconds, not in the smallest unit.
             Case{0, "0s"},
             Case{1, "1ns"},
             Case{999, "999ns"},
             Case{1'000, "1\u00b5s"},
             Case{12'345, "12.345\u00b5s"},
             Case{1'500, "1.5\u00b5s"},
             Case{999'999, "999.999\u00b5s"},
             Case{1'000'000, "1ms"},
             Case{850'500'000, "850.5ms"},
             Case{1'000'001, "1.000001ms"},
             Case{999'999'999, "999.999999ms"},
             Case{second, "1s"},
             Case{12 * second, "12s"},
             Case{second + 1, "1.000000001s"},
             Case{59 * second + 999'999'999, "59.999999999s"},
             Case{minute, "1m0s"},
             Case{4 * minute + 250'000'000, "4m0.25s"},
             Case{59 * minute + 59 * second, "59m59s"},
             Case{hour, "1h0m0s"},
             Case{hour + 5 * second, "1h0m5s"},
             Case{hour + 2 * minute + 3 * second + 500'000'000, "1h2m3.5s"},
             Case{100 * hour + 10 * second + 20, "100h0m10.00000002s"},
             Case{std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
             Case{-1'500, "-1.5\u00b5s"},
             Case{std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
         }) {
        EXPECT_EQ(driver::DurationText(c.Nanoseconds), c.Text) << c.Nanoseconds;
    }
}

}  // namespace
