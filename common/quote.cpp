// SPDX-License-Identifier: Apache-2.0
#include "common/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace common {

namespace {

// Turns arbitrary bytes into one printable line for messages. QuoteText walks the text from the
// front: DecodeRune measures and decodes the next character, PrintsVisibly judges those beyond
// ASCII, and the two append helpers write the escapes. PlainOrQuoted runs the same walk and then
// compares lengths to decide whether the quoting was needed at all. No state is kept between
// calls.
constexpr char hexDigits[] = "0123456789abcdef";

// Characters outside ASCII that show nothing a reader could tell apart: C1 controls,
// spaces other than the plain one, line and paragraph separators, format characters,
// private use and noncharacters. Unassigned code points are not listed; they pass as
// they are.
bool PrintsVisibly(char32_t rune) {
    struct Range {
        char32_t First;
        char32_t Last;
    };
    // Must stay sorted and free of overlaps, since the binary search below looks at one range
    // only.
    static constexpr Range hidden[] = {
        {0x80, 0xA0},       {0xAD, 0xAD},        {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
        {0x70F, 0x70F},     {0x890, 0x891},      {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
        {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
        {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    // Catches the last two code points of every plane, which the table leaves out: 0x1FFFE &
    // 0xFFFE is 0xFFFE, and so is 0x1FFFF & 0xFFFE.
    if ((rune & 0xFFFE) == 0xFFFE) {
        return false;
    }
    // Finds the first range starting past the rune, so only the one before it can hold the rune.
    // For 0xAE that is 0xAD to 0xAD, which ends too early, so 0xAE is visible.
    const Range* after = std::upper_bound(std::begin(hidden), std::end(hidden), rune,
                                          [](char32_t r, const Range& range) { return r < range.First; });
    return after == std::begin(hidden) || rune > (after - 1)->Last;
}

// Writes exactly `digits` digits, highest first and zero-padded; higher bits of a larger value
// would be dropped.
void AppendHex(std::string& out, std::uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += hexDigits[(value >> shift) & 0xF];
    }
}

void AppendEscapedAscii(std::string& out, unsigned char c) {
    switch (c) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: out += "\\x"; AppendHex(out, c, 2);
    }
}

}  // namespace

std::size_t DecodeRune(std::string_view text, char32_t& rune) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) {
        rune = first;
        return 1;
    }
    std::size_t length = 0;
    // Only the second byte's range depends on the first: 0xE0 and 0xF0 raise its lower limit to
    // shut out overlong forms, 0xED lowers the upper one to stop before the surrogates, and 0xF4
    // to stop at 0x10FFFF.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        rune = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        rune = first & 0x0Fu;
        if (first == 0xE0) {
            secondLow = 0xA0;
        } else if (first == 0xED) {
            secondHigh = 0x9F;
        }
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        rune = first & 0x07u;
        if (first == 0xF0) {
            secondLow = 0x90;
        } else if (first == 0xF4) {
            secondHigh = 0x8F;
        }
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is never read past
    // it.
    if (text.size() < length || byte(1) < secondLow || byte(1) > secondHigh) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
        // Each further byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        rune = (rune << 6) | (byte(i) & 0x3Fu);
    }
    return length;
}

std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        char32_t rune = 0;
        const std::size_t length = DecodeRune(text, rune);
        if (length == 0) {
            out += "\\x";
            AppendHex(out, static_cast<unsigned char>(text[0]), 2);
            // Skips just the one bad byte, so that a good character right after it is still shown:
            // E2 41 becomes \xe2A.
            text.remove_prefix(1);
            continue;
        }
        if (rune == '"' || rune == '\\') {
            out += '\\';
            out += static_cast<char>(rune);
        } else if (rune < 0x80) {
            if (rune < 0x20 || rune == 0x7F) {
                AppendEscapedAscii(out, static_cast<unsigned char>(rune));
            } else {
                out += static_cast<char>(rune);
            }
        } else if (PrintsVisibly(rune)) {
            out.append(text.substr(0, length));
        } else if (rune < 0x10000) {
            out += "\\u";
            AppendHex(out, rune, 4);
        } else {
            out += "\\U";
            AppendHex(out, rune, 8);
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

std::string PlainOrQuoted(std::string_view text) {
    std::string quoted = QuoteText(text);
    // Backslashes alone leave the text plain: Windows paths are full of them, and a text that
    // needs no other escape cannot be mistaken for a quoted one, which starts with a quote.
    const auto backslashes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\'));
    // Every escape other than a doubled backslash also lengthens the text, so equal sizes prove
    // there was none: C:\a has 4 bytes and 1 backslash, and quoted it has 7.
    if (quoted.size() == text.size() + backslashes + 2) {
        return std::string(text);
    }
    return quoted;
}

}  // namespace common
