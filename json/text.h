// SPDX-License-Identifier: Apache-2.0
#pragma once

// What is read from JSON text once it is held: number literals, string literals, keys
// compared as scene files compare them, and the line and column of a place in the text. The
// numbers are those the lexer scans: both read them with one grammar (json/grammar.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// Reads a JSON number literal as the nearest double. A value too small for a double reads as
// zero of its sign; false when the value lies beyond the largest double, or `literal` is not
// one whole number literal.
bool ReadDouble(std::string_view literal, double& value);

enum class Int64Reading { Read, NotAnInteger, OutOfRange };

// Reads a literal written as an integer, without fraction or exponent, in the signed 64-bit
// range.
Int64Reading ReadInt64(std::string_view literal, std::int64_t& value);

// The text of a string literal without its quotes, its escapes resolved. Bytes that are not
// UTF-8, and escaped surrogates that are not part of a pair, read as U+FFFD.
std::string DecodeString(std::string_view raw);

// True when `written` equals the ASCII `key` exactly or under Unicode simple case folding.
bool SameKeyIgnoringCase(std::string_view written, std::string_view key);

// 1-based line and column (in bytes) of a byte of a text.
struct TextPosition {
    std::size_t Line = 1;
    std::size_t Column = 1;
};

// Line and column of offsets of one text, for tools that report on a file in the order of its
// text: each is found by counting the line breaks since the offset asked before, so a whole
// report reads the text once and keeps no table of lines, which for a file of short lines
// would take several times its size. An offset before the previous one counts again from the
// start; one at or past the end names the place just after the last byte.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    TextPosition PositionOf(std::size_t offset);

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t line_ = 1;
    std::size_t lineStart_ = 0;
};

}  // namespace json
