#pragma once

// The lexical side of reading scene files: number literals, key comparison and the text of
// error messages. Nothing here knows the scene's records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace objects {

// Walks a JSON text and yields its number literals in order, skipping string literals. On a
// well-formed text these are exactly the numbers a parser reports, in the same order, so the
// decoder can read each number from its own literal. On a malformed text it still ends, and
// yields at most every run of number characters outside strings.
class NumberLiterals {
public:
    explicit NumberLiterals(std::string_view text) : text_(text) {}

    // The next literal, or an empty view when there is none.
    std::string_view Next();
    // Where the literal last returned starts.
    std::size_t Offset() const { return start_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
};

// True when `literal` is a complete JSON number.
bool IsNumberLiteral(std::string_view literal);

// Reads a JSON number literal as the nearest double. A value too small for a double reads as
// zero of its sign; false when the value lies beyond the largest double.
bool ReadDouble(std::string_view literal, double& value);

enum class IntegerReading { Read, NotAnInteger, OutOfRange };

// Reads a literal written as an integer, without fraction or exponent, in the signed 64-bit
// range.
IntegerReading ReadInt64(std::string_view literal, std::int64_t& value);

// True when `written` equals the ASCII `key` exactly or under Unicode simple case folding.
bool SameKeyIgnoringCase(std::string_view written, std::string_view key);

// `bytes` made safe for a one-line message: control and non-ASCII bytes escaped as \xNN,
// and at most `limit` bytes of the input kept, the rest shown as "...".
std::string Printable(std::string_view bytes, std::size_t limit);

// 1-based line and column (in bytes) of the byte at `offset`; an offset at or past the end
// names the place just after the last byte.
struct TextPosition {
    std::size_t Line = 1;
    std::size_t Column = 1;
};
TextPosition PositionOf(std::string_view text, std::size_t offset);

}  // namespace objects
