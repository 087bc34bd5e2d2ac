// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lexical grammar of JSON that more than one layer reads: its classes of bytes and its
// number literals. The lexer scans numbers with it as the text arrives; the text helpers
// check and take apart a literal already held, so both accept exactly the same numbers.

#include <cstddef>
#include <string_view>

namespace json::grammar {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the parts of a number literal end. A literal without a fraction has FractionEnd equal
// to IntegerEnd; one without an exponent has End equal to FractionEnd.
struct NumberParts {
    std::size_t IntegerEnd = 0;     // one past the integer part's last digit
    std::size_t FractionEnd = 0;    // one past the fraction's last digit
    std::size_t End = 0;            // one past the literal; for a malformed one, the byte found wrong
    const char* Problem = nullptr;  // why the literal is malformed; null when it is not
};

// Reads the number literal that starts at `start`. `Text` tells, for an offset, whether a
// given byte is there (`Is`) and whether a digit is (`IsDigitAt`), false at the end of the
// text, and where the run of digits from an offset ends (`DigitsEnd`). The literal ends at
// the first byte that cannot continue it: "01" is the number 0 followed by another token.
template <class Text>
NumberParts ReadNumberParts(const Text& text, std::size_t start) {
    NumberParts parts;
    auto problem = [&parts](std::size_t at, const char* why) {
        parts.End = at;
        parts.Problem = why;
        return parts;
    };
    std::size_t p = start;
    if (text.Is(p, '-')) {
        ++p;
        if (!text.IsDigitAt(p)) {
            return problem(p, "invalid number; expected digit after '-'");
        }
    } else if (!text.IsDigitAt(p)) {
        return problem(p, "invalid number; expected '-' or digit");
    }
    // A leading zero stands alone.
    p = text.Is(p, '0') ? p + 1 : text.DigitsEnd(p);
    parts.IntegerEnd = p;
    if (text.Is(p, '.')) {
        ++p;
        if (!text.IsDigitAt(p)) {
            return problem(p, "invalid number; expected digit after '.'");
        }
        p = text.DigitsEnd(p);
    }
    parts.FractionEnd = p;
    if (text.Is(p, 'e') || text.Is(p, 'E')) {
        ++p;
        if (text.Is(p, '+') || text.Is(p, '-')) {
            ++p;
            if (!text.IsDigitAt(p)) {
                return problem(p, "invalid number; expected digit after exponent sign");
            }
        } else if (!text.IsDigitAt(p)) {
            return problem(p, "invalid number; expected '+', '-', or digit after exponent");
        }
        p = text.DigitsEnd(p);
    }
    parts.End = p;
    return parts;
}

// A text already held, as ReadNumberParts reads it.
class HeldText {
public:
    explicit HeldText(std::string_view text) : text_(text) {}
    bool Is(std::size_t p, char c) const { return p < text_.size() && text_[p] == c; }
    bool IsDigitAt(std::size_t p) const { return p < text_.size() && IsDigit(text_[p]); }
    std::size_t DigitsEnd(std::size_t p) const {
        while (IsDigitAt(p)) {
            ++p;
        }
        return p;
    }

private:
    std::string_view text_;
};

}  // namespace json::grammar
