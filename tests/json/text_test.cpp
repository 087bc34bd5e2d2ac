// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "json/text.h"

namespace {

// The nearest double by the standard library's full reading, which ReadDouble must equal
// bit for bit on every literal it takes, by whichever way it reads it.
double Nearest(const std::string& literal) {
    double value = 0;
    std::from_chars(literal.data(), literal.data() + literal.size(), value);
    return value;
}

void ExpectReadAsNearest(const std::string& literal) {
    SCOPED_TRACE(literal);
    double value = 12345;
    ASSERT_TRUE(json::ReadDouble(literal, value));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(Nearest(literal)));
}

TEST(ReadDouble, ReadsEveryNumberAsTheNearestDouble) {
    for (const std::string literal :
         {"0", "-0", "0.0", "-0.0", "1", "-1", "0.2", "0.1", "0.3", "-0.125", "12.345678", "123456789012345",
          "999999999999999", "0.999999999999999", "9007199254740993", "1234567890123456", "12345678901234567890",
          "0.1234567890123456", "0.00000000000000000000001", "1e5", "1E-5", "-2.5e+300",
          "4.9e-324", "1.7976931348623157e308"}) {
        ExpectReadAsNearest(literal);
    }
    // Random literals of up to 17 significant digits, each side of the short way's 15.
    std::mt19937_64 draws(20261215);
    for (int i = 0; i < 20000; ++i) {
        std::string literal = draws() % 2 ? "-" : "";
        const int whole = static_cast<int>(draws() % 9);
        const int fraction = static_cast<int>(draws() % 18);
        literal += std::to_string(1 + draws() % 9);
        for (int d = 1; d < whole; ++d) {
            literal += static_cast<char>('0' + draws() % 10);
        }
        if (fraction > 0) {
            literal += '.';
            for (int d = 0; d < fraction; ++d) {
                literal += static_cast<char>('0' + draws() % 10);
            }
        }
        ExpectReadAsNearest(literal);
    }
}

TEST(ReadDouble, RefusesWhatIsNoJsonNumberOrBeyondADouble) {
    for (const std::string literal : {"", "-", "01", "-01", "1.", ".5", "+1", "1.5.2", "1e", "0x10", "1 ", "1e999", "-1e999"}) {
        SCOPED_TRACE(literal);
        double value = 12345;
        EXPECT_FALSE(json::ReadDouble(literal, value));
        EXPECT_EQ(value, 12345);
    }
}

}  // namespace
