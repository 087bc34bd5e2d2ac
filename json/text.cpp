// SPDX-License-Identifier: Apache-2.0
#include "json/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

namespace json {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent of the leading significant digit of a JSON number literal that is not
// zero: 0 for 1 to 9.99, -1 for 0.1 to 0.999, 3 for 1000. Only its sign is used, to tell an
// overflow from an underflow, so huge exponents saturate.
std::int64_t LeadingExponent(std::string_view literal) {
    constexpr std::int64_t saturation = std::int64_t{1} << 52;
    std::size_t i = literal[0] == '-' ? 1 : 0;
    std::size_t integerStart = i;
    while (i < literal.size() && IsDigit(literal[i])) {
        ++i;
    }
    std::size_t integerEnd = i;
    std::int64_t magnitude = 0;
    std::size_t leading = integerStart;
    while (leading < integerEnd && literal[leading] == '0') {
        ++leading;
    }
    if (leading < integerEnd) {
        magnitude = std::min<std::int64_t>(static_cast<std::int64_t>(integerEnd - leading - 1), saturation);
    }
    if (i < literal.size() && literal[i] == '.') {
        ++i;
        std::size_t fractionStart = i;
        while (i < literal.size() && IsDigit(literal[i])) {
            ++i;
        }
        if (leading == integerEnd) {
            std::size_t first = fractionStart;
            while (first < i && literal[first] == '0') {
                ++first;
            }
            magnitude = -std::min<std::int64_t>(static_cast<std::int64_t>(first - fractionStart + 1), saturation);
        }
    }
    std::int64_t exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negative = literal[i] == '-';
        if (literal[i] == '-' || literal[i] == '+') {
            ++i;
        }
        for (; i < literal.size(); ++i) {
            exponent = std::min<std::int64_t>(exponent * 10 + (literal[i] - '0'), saturation);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return magnitude + exponent;
}

// True when `literal` is a complete JSON number.
bool IsNumberLiteral(std::string_view literal) {
    std::size_t i = 0;
    std::size_t n = literal.size();
    auto digits = [&] {
        std::size_t start = i;
        while (i < n && IsDigit(literal[i])) {
            ++i;
        }
        return i > start;
    };
    if (i < n && literal[i] == '-') {
        ++i;
    }
    if (i < n && literal[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < n && literal[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < n && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        if (i < n && (literal[i] == '+' || literal[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    return i == n;
}

// 10^0 to 10^15, each exact as a double.
constexpr double exactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A literal without exponent of at most 15 digits, such as most numbers of a scene file:
// its digits and the power of ten under them are both exact doubles, so one division rounds
// it to the nearest double, as the full reading would. False for any other literal, which
// takes the full reading, valid or not.
bool ReadShortDecimal(std::string_view literal, double& value) {
    const std::size_t n = literal.size();
    std::size_t i = literal.starts_with('-') ? 1 : 0;
    const bool negative = i == 1;
    // A leading zero stands alone.
    if (i == n || !IsDigit(literal[i]) || (literal[i] == '0' && i + 1 < n && IsDigit(literal[i + 1]))) {
        return false;
    }
    std::uint64_t digits = 0;
    std::size_t count = 0;
    std::size_t fraction = 0;
    for (; i < n && IsDigit(literal[i]); ++i, ++count) {
        digits = digits * 10 + static_cast<std::uint64_t>(literal[i] - '0');
    }
    if (i < n && literal[i] == '.') {
        ++i;
        for (; i < n && IsDigit(literal[i]); ++i, ++count, ++fraction) {
            digits = digits * 10 + static_cast<std::uint64_t>(literal[i] - '0');
        }
        if (fraction == 0) {
            return false;
        }
    }
    if (i != n || count >= std::size(exactPowersOfTen)) {
        return false;
    }
    const double magnitude = static_cast<double>(digits) / exactPowersOfTen[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

bool ReadDouble(std::string_view literal, double& value) {
    if (ReadShortDecimal(literal, value)) {
        return true;
    }
    if (!IsNumberLiteral(literal)) {
        return false;
    }
    double read = 0;
    auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), read);
    if (error == std::errc() && end == literal.data() + literal.size()) {
        value = read;
        return true;
    }
    // Out of range either way: too large is refused, too small rounds to zero as a nearest
    // double would.
    if (error == std::errc::result_out_of_range && LeadingExponent(literal) < 0) {
        value = literal[0] == '-' ? -0.0 : 0.0;
        return true;
    }
    return false;
}

Int64Reading ReadInt64(std::string_view literal, std::int64_t& value) {
    if (!IsNumberLiteral(literal) || literal.find_first_of(".eE") != std::string_view::npos) {
        return Int64Reading::NotAnInteger;
    }
    std::int64_t read = 0;
    auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), read);
    if (error != std::errc() || end != literal.data() + literal.size()) {
        return Int64Reading::OutOfRange;
    }
    value = read;
    return Int64Reading::Read;
}

bool SameKeyIgnoringCase(std::string_view written, std::string_view key) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; };
    std::size_t i = 0;
    for (char keyChar : key) {
        if (i >= written.size()) {
            return false;
        }
        unsigned char c = static_cast<unsigned char>(written[i]);
        unsigned char folded;
        // The only non-ASCII letters whose case folding reaches an ASCII letter: U+017F (long s)
        // folds to 's' and U+212A (Kelvin sign) to 'k'.
        if (written.substr(i, 2) == "\xC5\xBF") {
            folded = 's';
            i += 2;
        } else if (written.substr(i, 3) == "\xE2\x84\xAA") {
            folded = 'k';
            i += 3;
        } else {
            folded = lower(c);
            i += 1;
        }
        if (folded != lower(static_cast<unsigned char>(keyChar))) {
            return false;
        }
    }
    return i == written.size();
}

}  // namespace json
