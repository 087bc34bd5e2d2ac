// SPDX-License-Identifier: Apache-2.0
#include "driver/option_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {

using driver::IntegerReading;

// Accepted text is an optional sign, then decimal digits, or digits after 0 or 0o (octal), 0x
// (hex) or 0b (binary). One underscore may stand between digits or right after a prefix, so "010"
// is 8 and "0x_1F" is 31.
TEST(ReadInteger, ReadsEveryBaseSignAndSeparator) {
    struct Case {
        std::string_view text;
        std::int64_t value;
    };
    // The negative limit has magnitude 2^63, one more than INT64_MAX, so the sign has to count
    // when the range is judged.
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"00", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"010", 8},
        {"-017", -15},
        {"0x780", 1920},
        {"0X780", 1920},
        {"0xAbC", 0xABC},
        {"-0x10", -16},
        {"0o17", 15},
        {"0O17", 15},
        {"0b101", 5},
        {"0B101", 5},
        {"1_000", 1000},
        {"1_2_3", 123},
        {"0x_1F", 31},
        {"0b1_0", 2},
        {"0_7", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0x7fffffffffffffff", INT64_MAX},
        {"-0x8000000000000000", INT64_MIN},
        {"-0b1000000000000000000000000000000000000000000000000000000000000000", INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only "0_7" expects 7; in every other row, a call that returned Read without storing a
        // value would fail the comparison.
        std::int64_t value = 7;
        ASSERT_EQ(driver::ReadInteger(c.text, value), IntegerReading::Read);
        EXPECT_EQ(value, c.value);
    }
}

// A refused text leaves the value as it was.
void ExpectRefused(std::span<const std::string_view> texts, IntegerReading reading) {
    for (std::string_view text : texts) {
        SCOPED_TRACE(text);
        // Nonzero, so a parser that clears its output before refusing is caught too.
        std::int64_t value = 7;
        EXPECT_EQ(driver::ReadInteger(text, value), reading);
        EXPECT_EQ(value, 7);
    }
}

TEST(ReadInteger, RefusesMalformedText) {
    // A leading 0 selects octal, which is why "08" is refused, and a prefix needs at least one
    // digit after it, which "0x_" lacks.
    const std::string_view cases[] = {
        "",
        "+",
        "-",
        "12.5",
        " 1",
        "1 ",
        "abc",
        "1e3",
        "08",
        "0o8",
        "0b2",
        "0x1g",
        "\u0663",
        "1\n",
        "0x",
        "0o",
        "0b",
        "0x_",
        "0_",
        "_1",
        "1_",
        "1__0",
        "-_1",
        "+-1",
        "--1",
        "0_x1",
        // Malformed however long: the shape of the text is judged before its size.
        "99999999999999999999x",
    };
    ExpectRefused(cases, IntegerReading::Malformed);
}

TEST(ReadInteger, RefusesValuesBeyondSigned64Bits) {
    // The first two lie one step past each limit. 18446744073709551616 is 2^64, which would wrap
    // to 0 in an unsigned 64-bit sum.
    const std::string_view cases[] = {
        "9223372036854775808",           "-9223372036854775809", "0x8000000000000000",
        "-0x8000000000000001",           "99999999999999999999", "18446744073709551616",
        "1_000_000_000_000_000_000_000",
    };
    ExpectRefused(cases, IntegerReading::OutOfRange);
}

TEST(OptionSet, ListingQuotesTextDefaultsAndLeavesOutEmptyAndZeroDefaults) {
    std::string text;
    std::string path;
    std::int64_t number = 0;
    std::int64_t count = 0;
    driver::OptionSet options;
    options.AddText("name", &text, "", "A name");
    // The raw string holds single backslashes; the listing escapes each as two, which the ordinary
    // literal below spells as four.
    options.AddText("path", &path, R"(.\dir\file)", "A path");
    options.AddInteger("zero", &number, 0, "Zero by default");
    options.AddInteger("count", &count, -3, "A count");
    // Options are listed by name, not in the order added.
    EXPECT_EQ(options.Usage("prog"),
              "Usage of prog:\n"
              "  -count int\n"
              "    \tA count (default -3)\n"
              "  -name string\n"
              "    \tA name\n"
              "  -path string\n"
              "    \tA path (default \".\\\\dir\\\\file\")\n"
              "  -zero int\n"
              "    \tZero by default\n");
    // Nothing was parsed, so the defaults reach the variables without any command line.
    EXPECT_EQ(count, -3);
    EXPECT_EQ(path, R"(.\dir\file)");
}

}  // namespace
