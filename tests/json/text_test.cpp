// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/stream.h"
#include "json/text.h"

namespace {

// Each literal, read as a double and as an integer, and as the only value of a stream: the
// text helpers take exactly the numbers the lexer scans.
TEST(ReadNumbers, AcceptExactlyTheLiteralsTheLexerScansUpToTheEdgesOfTheirRange) {
    // The bounds are taken from the library, so the table asks for the exact edge:
    // 1.7976931348623157e308 must read as this very value, while 1.8e308 already fails.
    const double largest = std::numeric_limits<double>::max();
    const double smallest = std::numeric_limits<double>::denorm_min();
    struct Case {
        std::string Literal;
        // True also for numbers neither helper can hold: 1e309 is scanned as a number although it
        // has no finite double.
        bool IsNumber;  // what the lexer makes of it, alone in a text
        // False for text that is no number and for one too large for a double. One too small still
        // counts as read, and gives a zero.
        bool DoubleRead;
        // Compared only where DoubleRead is true; the 0 in the other rows is filler.
        double Double;
        // Decided by how the literal is written, not by its value: 1e2 and 1.0 are NotAnInteger
        // although they are whole. OutOfRange is kept for plain digits beyond 64 bits, and text
        // that is no number also gives NotAnInteger.
        json::Int64Reading Integer;
        std::int64_t Int64;
    };
    using json::Int64Reading;
    // The exponent alone does not settle the range, so some rows set it against the digits:
    // 0.001e310 is 1e307 and fits, 1000e306 is 1e309 and does not, and 100000e-330 is 1e-325 and
    // becomes zero. Two rows have exponents too long for any built-in integer.
    const std::vector<Case> cases = {
        {"0", true, true, 0.0, Int64Reading::Read, 0},
        {"-0", true, true, -0.0, Int64Reading::Read, 0},
        {"7", true, true, 7.0, Int64Reading::Read, 7},
        {"-12", true, true, -12.0, Int64Reading::Read, -12},
        {"0.5", true, true, 0.5, Int64Reading::NotAnInteger, 0},
        {"1.0", true, true, 1.0, Int64Reading::NotAnInteger, 0},
        {"1e2", true, true, 100.0, Int64Reading::NotAnInteger, 0},
        {"1E+2", true, true, 100.0, Int64Reading::NotAnInteger, 0},
        {"-2.5e-1", true, true, -0.25, Int64Reading::NotAnInteger, 0},
        {"9223372036854775807", true, true, 9223372036854775807.0, Int64Reading::Read, INT64_MAX},
        {"-9223372036854775808", true, true, -9223372036854775808.0, Int64Reading::Read, INT64_MIN},
        {"9223372036854775808", true, true, 9223372036854775808.0, Int64Reading::OutOfRange, 0},
        {"-9223372036854775809", true, true, -9223372036854775809.0, Int64Reading::OutOfRange, 0},
        {"1.7976931348623157e308", true, true, largest, Int64Reading::NotAnInteger, 0},
        {"1.8e308", true, false, 0, Int64Reading::NotAnInteger, 0},
        {"-1e309", true, false, 0, Int64Reading::NotAnInteger, 0},
        {"1000e306", true, false, 0, Int64Reading::NotAnInteger, 0},
        {"0.001e310", true, true, 1e307, Int64Reading::NotAnInteger, 0},
        {"4.9406564584124654e-324", true, true, smallest, Int64Reading::NotAnInteger, 0},
        // Too small for a double: zero of its sign, however the digits are spread.
        {"1e-400", true, true, 0.0, Int64Reading::NotAnInteger, 0},
        {"-1e-400", true, true, -0.0, Int64Reading::NotAnInteger, 0},
        {"0.0000001e-320", true, true, 0.0, Int64Reading::NotAnInteger, 0},
        {"100000e-330", true, true, 0.0, Int64Reading::NotAnInteger, 0},
        {"1e-99999999999999999999999", true, true, 0.0, Int64Reading::NotAnInteger, 0},
        {"1e99999999999999999999999", true, false, 0, Int64Reading::NotAnInteger, 0},
        // Not numbers of JSON.
        {"", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"-", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"+1", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"01", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"-01", false, false, 0, Int64Reading::NotAnInteger, 0},
        {".5", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"1.", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"1.e2", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"1e", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"1e+", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"1E-", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"0x10", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"1 ", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"Infinity", false, false, 0, Int64Reading::NotAnInteger, 0},
        {"NaN", false, false, 0, Int64Reading::NotAnInteger, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Literal);
        json::JsonStream stream(c.Literal);
        // The order matters: Kind and Literal describe the event just returned, so they are asked
        // between the two calls of Next, and && stops at the first mismatch. The literal must
        // equal the whole text, so "1 " does not count as scanned even where blanks around a value
        // are allowed.
        const bool scanned = stream.Next() == json::JsonEvent::Scalar && stream.Kind() == json::JsonKind::Number &&
                             stream.Literal() == c.Literal && stream.Next() == json::JsonEvent::End;
        EXPECT_EQ(scanned, c.IsNumber);
        // No row expects 42, so finding it afterwards shows that the output was not written.
        double value = 42;
        EXPECT_EQ(json::ReadDouble(c.Literal, value), c.DoubleRead);
        if (c.DoubleRead) {
            EXPECT_EQ(value, c.Double);
            // -0.0 == 0.0 holds, so the comparison above cannot tell the zeros apart. The rows
            // "-0" and "-1e-400" depend on this check.
            EXPECT_EQ(std::signbit(value), std::signbit(c.Double));
        } else {
            EXPECT_EQ(value, 42);
        }
        std::int64_t integer = 42;
        EXPECT_EQ(json::ReadInt64(c.Literal, integer), c.Integer);
        // Both failures leave the output alone: 9223372036854775808 keeps 42 and is not clamped to
        // INT64_MAX.
        EXPECT_EQ(integer, c.Integer == Int64Reading::Read ? c.Int64 : 42);
    }
}

TEST(SameKeyIgnoringCase, FoldsCaseAsUnicodeDoesAndComparesWholeKeys) {
    struct Case {
        std::string Written;
        bool Same;
    };
    // Equal keys may differ in byte length: with the long s the key takes 7 bytes against the 6 of
    // "Radius", so lengths cannot be compared up front.
    const std::vector<Case> cases = {
        {"Radius", true},
        {"radius", true},
        {"RADIUS", true},
        {"rAdIuS", true},
        {"Radiu", false},
        {"Radiuss", false},
        {"Radius ", false},
        {"", false},
        // U+017F LATIN SMALL LETTER LONG S folds to s.
        {"Radiu\xC5\xBF", true},
        // U+0131 LATIN SMALL LETTER DOTLESS I folds to nothing ASCII.
        {"Rad\xC4\xB1us", false},
        // The long s alone, cut short, is no letter.
        {"Radiu\xC5", false},
        {"Radi\xC3\xBAs", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::SameKeyIgnoringCase(c.Written, "Radius"), c.Same) << c.Written;
    }
    // U+212A KELVIN SIGN folds to k; the ASCII key may itself be written in any case.
    EXPECT_TRUE(json::SameKeyIgnoringCase("\xE2\x84\xAAind", "kind"));
    EXPECT_TRUE(json::SameKeyIgnoringCase("kind", "KIND"));
    EXPECT_FALSE(json::SameKeyIgnoringCase("kin", "kind"));
}

TEST(DecodeString, ResolvesEscapesAndReadsWhatIsNotUtf8AsReplacement) {
    struct Case {
        // The string's content without its quotes. Most rows use raw literals, so the backslashes
        // reach DecodeString unresolved.
        std::string Raw;
        std::string Decoded;
    };
    // U+FFFD in UTF-8.
    const std::string replacement = "\xEF\xBF\xBD";
    // A surrogate pair joins into one character: d83d and de00 give 0x10000 + 0x3D * 0x400 + 0x200
    // = 0x1F600. An escaped surrogate without its partner gives one replacement and does not
    // swallow what follows, so the A survives, and of two high halves in a row the second still
    // pairs. A surrogate written as raw bytes, ED A0 80, gives one replacement for each byte.
    // "a\xFF" is split from "b" because the hex escape would otherwise take the b as a digit.
    const std::vector<Case> cases = {
        {R"(plain \"\\\/\b\f\n\r\t)", "plain \"\\/\b\f\n\r\t"},
        {R"(\u00e9\u20AC\ud83d\ude00)", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b\xC3",
         "a" + replacement + "b" + replacement},
        {"\xED\xA0\x80", replacement + replacement + replacement},
        {R"(\ud800)", replacement},
        {R"(\ud800x\udc00)", replacement + "x" + replacement},
        {R"(\ud800\u0041\ud800\ud800\udc00)", replacement + "A" + replacement + "\xF0\x90\x80\x80"},
        {R"(\u0000)", std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::DecodeString(c.Raw), c.Decoded) << c.Raw;
    }
}

// The nearest double by the standard library's full reading, which ReadDouble must equal
// bit for bit on every literal in range, by whichever way it reads it: short literals take a
// way of their own.
double Nearest(const std::string& literal) {
    double value = 0;
    // The result code is ignored: out of range, from_chars leaves value at 0, so callers must pass
    // literals that a double can hold.
    std::from_chars(literal.data(), literal.data() + literal.size(), value);
    return value;
}

void ExpectReadAsNearest(const std::string& literal) {
    SCOPED_TRACE(literal);
    double value = 12345;
    // A failed ASSERT leaves only this helper, so the caller goes on with its next literal.
    ASSERT_TRUE(json::ReadDouble(literal, value));
    // Bits are compared because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(Nearest(literal)));
}

TEST(ReadDouble, ReadsEveryNumberAsTheNearestDouble) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles; the tie goes to the even one,
    // 9007199254740992.
    for (const std::string literal : {"0",
                                      "-0",
                                      "0.0",
                                      "-0.0",
                                      "1",
                                      "-1",
                                      "0.2",
                                      "0.1",
                                      "0.3",
                                      "-0.125",
                                      "12.345678",
                                      "123456789012345",
                                      "999999999999999",
                                      "0.999999999999999",
                                      "9007199254740993",
                                      "1234567890123456",
                                      "12345678901234567890",
                                      "0.1234567890123456",
                                      "0.00000000000000000000001",
                                      "1e5",
                                      "1E-5",
                                      "-2.5e+300",
                                      "4.9e-324",
                                      "1.7976931348623157e308"}) {
        ExpectReadAsNearest(literal);
    }
    // Random literals of up to 17 significant digits, each side of the short way's 15.
    std::mt19937_64 draws(20261215);
    // The fixed seed and plain remainders repeat the same literals on every run; one more or one
    // fewer draw changes all that follow. Values lie between 1 and 1e8 in size, so Nearest is
    // always in range.
    for (int i = 0; i < 20000; ++i) {
        std::string literal = draws() % 2 ? "-" : "";
        const int whole = static_cast<int>(draws() % 9);
        const int fraction = static_cast<int>(draws() % 18);
        // The first digit is 1 to 9, since a leading zero as in "01" would be refused. It is
        // written whatever whole is, so 0 and 1 both give one digit, and 8 gives eight.
        literal += std::to_string(1 + draws() % 9);
        for (int d = 1; d < whole; ++d) {
            literal += static_cast<char>('0' + draws() % 10);
        }
        // The point is written only with digits to follow, as "1." is no number. With up to 17 of
        // them, a literal has 1 to 25 digits in all.
        if (fraction > 0) {
            literal += '.';
            for (int d = 0; d < fraction; ++d) {
                literal += static_cast<char>('0' + draws() % 10);
            }
        }
        ExpectReadAsNearest(literal);
    }
}

}  // namespace
