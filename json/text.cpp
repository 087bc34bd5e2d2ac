// SPDX-License-Identifier: Apache-2.0
#include "json/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <system_error>

#include "common/ascii.h"
#include "common/quote.h"
#include "json/grammar.h"

namespace json {

using grammar::IsDigit;
using grammar::IsHexDigit;

namespace {

// The parts of `literal` when it is one whole number literal.
bool ReadWholeNumber(std::string_view literal, grammar::NumberParts& parts) {
    parts = grammar::ReadNumberParts(grammar::HeldText(literal), 0);
    return parts.Problem == nullptr && parts.End == literal.size();
}

// Decimal exponent of the leading significant digit of a number literal that is not zero: 0
// for 1 to 9.99, -1 for 0.1 to 0.999, 3 for 1000. Only its sign is used, to tell an overflow
// from an underflow, so huge exponents saturate.
std::int64_t LeadingExponent(std::string_view literal, const grammar::NumberParts& parts) {
    const std::int64_t saturation = std::int64_t{1} << 52;
    auto count = [saturation](std::size_t from, std::size_t to) {
        return std::min(static_cast<std::int64_t>(to - from), saturation);
    };
    const std::size_t integerStart = literal[0] == '-' ? 1 : 0;
    const std::size_t leading = literal.find_first_not_of('0', integerStart);
    std::int64_t magnitude = 0;
    if (leading < parts.IntegerEnd) {
        magnitude = count(leading, parts.IntegerEnd) - 1;
    } else if (parts.FractionEnd > parts.IntegerEnd) {
        // "0.00123": the first digit that is not zero, counted from the point.
        const std::size_t fractionStart = parts.IntegerEnd + 1;
        const std::size_t first = std::min(literal.find_first_not_of('0', fractionStart), parts.FractionEnd);
        magnitude = -count(fractionStart, first + 1);
    }
    std::int64_t exponent = 0;
    if (parts.End > parts.FractionEnd) {
        std::size_t digit = parts.FractionEnd + 1;
        const bool negative = literal[digit] == '-';
        if (literal[digit] == '-' || literal[digit] == '+') {
            ++digit;
        }
        for (; digit < parts.End; ++digit) {
            exponent = std::min(exponent * 10 + (literal[digit] - '0'), saturation);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return magnitude + exponent;
}

void AppendUtf8(std::string& out, char32_t rune) {
    if (rune < 0x80) {
        out += static_cast<char>(rune);
    } else if (rune < 0x800) {
        out += static_cast<char>(0xC0 | (rune >> 6));
        out += static_cast<char>(0x80 | (rune & 0x3F));
    } else if (rune < 0x10000) {
        out += static_cast<char>(0xE0 | (rune >> 12));
        out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (rune & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (rune >> 18));
        out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (rune & 0x3F));
    }
}

constexpr char32_t replacementCharacter = 0xFFFD;

// The four hex digits after "\u" at `at`, or -1 when there are none there.
long HexEscape(std::string_view raw, std::size_t at) {
    if (at + 6 > raw.size() || raw[at] != '\\' || raw[at + 1] != 'u') {
        return -1;
    }
    long value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = raw[i];
        if (!IsHexDigit(c)) {
            return -1;
        }
        value = value * 16 + (IsDigit(c) ? c - '0' : common::AsciiLower(c) - 'a' + 10);
    }
    return value;
}

// 10^0 to 10^15, each exact as a double.
constexpr double exactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A number literal without exponent of at most 15 digits, such as most numbers of a scene
// file: its digits and the power of ten under them are both exact doubles, so one division
// rounds it to the nearest double, as the full reading does. False for other literals.
bool ReadShortDecimal(std::string_view literal, const grammar::NumberParts& parts, double& value) {
    const std::size_t first = literal[0] == '-' ? 1 : 0;
    const std::size_t fraction = parts.FractionEnd > parts.IntegerEnd ? parts.FractionEnd - parts.IntegerEnd - 1 : 0;
    if (parts.End != parts.FractionEnd || parts.IntegerEnd - first + fraction >= std::size(exactPowersOfTen)) {
        return false;
    }
    std::uint64_t digits = 0;
    for (std::size_t i = first; i < parts.End; ++i) {
        if (i != parts.IntegerEnd) {
            digits = digits * 10 + static_cast<std::uint64_t>(literal[i] - '0');
        }
    }
    const double magnitude = static_cast<double>(digits) / exactPowersOfTen[fraction];
    value = first == 1 ? -magnitude : magnitude;
    return true;
}

}  // namespace

bool ReadDouble(std::string_view literal, double& value) {
    grammar::NumberParts parts;
    if (!ReadWholeNumber(literal, parts)) {
        return false;
    }
    if (ReadShortDecimal(literal, parts, value)) {
        return true;
    }
    double read = 0;
    auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), read);
    if (error == std::errc() && end == literal.data() + literal.size()) {
        value = read;
        return true;
    }
    // Out of range either way: too large is refused, too small rounds to zero as a nearest
    // double would.
    if (error == std::errc::result_out_of_range && LeadingExponent(literal, parts) < 0) {
        value = literal[0] == '-' ? -0.0 : 0.0;
        return true;
    }
    return false;
}

Int64Reading ReadInt64(std::string_view literal, std::int64_t& value) {
    grammar::NumberParts parts;
    if (!ReadWholeNumber(literal, parts) || parts.IntegerEnd != literal.size()) {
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

std::string DecodeString(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            const char escaped = raw[i + 1];
            if (escaped != 'u') {
                switch (escaped) {
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    default: out += escaped; break;
                }
                i += 2;
                continue;
            }
            auto unit = static_cast<char32_t>(HexEscape(raw, i));
            i += 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const long low = HexEscape(raw, i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00));
                    i += 6;
                } else {
                    AppendUtf8(out, replacementCharacter);
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                AppendUtf8(out, replacementCharacter);
            } else {
                AppendUtf8(out, unit);
            }
            continue;
        }
        char32_t rune = 0;
        const std::size_t length = common::DecodeRune(raw.substr(i), rune);
        if (length == 0) {
            AppendUtf8(out, replacementCharacter);
            i += 1;
        } else {
            out.append(raw.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool SameKeyIgnoringCase(std::string_view written, std::string_view key) {
    std::size_t i = 0;
    for (const char keyChar : key) {
        if (i >= written.size()) {
            return false;
        }
        char folded;
        // The only non-ASCII letters whose case folding reaches an ASCII letter: U+017F (long s)
        // folds to 's' and U+212A (Kelvin sign) to 'k'.
        if (written.substr(i, 2) == "\xC5\xBF") {
            folded = 's';
            i += 2;
        } else if (written.substr(i, 3) == "\xE2\x84\xAA") {
            folded = 'k';
            i += 3;
        } else {
            folded = common::AsciiLower(written[i]);
            i += 1;
        }
        if (folded != common::AsciiLower(keyChar)) {
            return false;
        }
    }
    return i == written.size();
}

TextPosition LineCursor::PositionOf(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < offset_) {
        *this = LineCursor(text_);
    }
    const char* const begin = text_.data();
    while (offset_ < offset) {
        const void* lineBreak = std::memchr(begin + offset_, '\n', offset - offset_);
        if (lineBreak == nullptr) {
            break;
        }
        ++line_;
        lineStart_ = static_cast<std::size_t>(static_cast<const char*>(lineBreak) - begin) + 1;
        offset_ = lineStart_;
    }
    offset_ = offset;
    return {line_, offset - lineStart_ + 1};
}

}  // namespace json
