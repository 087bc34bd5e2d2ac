// SPDX-License-Identifier: Apache-2.0
#pragma once

// A JSON text read from start to end one token at a time, for a decoder that takes the values
// as they come and need not hold the text: the scene decoder, which tessel and tessel-check
// both read scenes through.
//
// Reading never recurses, so nesting depth costs memory (a bit a level), never stack.
// Strings are taken as other JSON readers take them: bytes that are not UTF-8 and escaped
// lone surrogates are kept, and read as U+FFFD by DecodeString (json/text.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/lexer.h"
#include "json/text.h"

namespace json {

enum class JsonKind : std::uint8_t { Null, False, True, Number, String, Array, Object };

// Where and why a text is not JSON. Description is one line of ASCII, such as
// "syntax error while parsing object key: unexpected '}'; expected string literal"; Hint,
// when the cause is sure (a byte-order mark, UTF-16, a comment, a trailing comma), what to
// do about it.
struct JsonSyntaxError {
    std::size_t Offset = 0;
    std::string Description;
    std::string Hint;
};

// What a JsonStream met next in the text.
enum class JsonEvent : std::uint8_t {
    Scalar,  // null, false, true, a string or a number: Kind() tells which, Literal() how written
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Key,     // a member's key, Literal() between its quotes; the member's value follows
    End,     // the end of the text, after its one value
    Failed,  // a syntax error, or the source failed; every later call returns Failed too
};

// A JSON text read one token at a time, in document order.
//
// The text is at hand whole, or comes from a source in pieces; then only the current piece
// and the token in reading are held, so a decoder that keeps only what it decodes reads a
// file of any size in little memory.
class JsonStream {
public:
    using Source = TextSource;

    explicit JsonStream(std::string_view text) : lexer_(text) {}
    explicit JsonStream(Source source, std::size_t pieceBytes = std::size_t{1} << 20)
        : lexer_(std::move(source), pieceBytes) {}
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;

    JsonEvent Next();
    // Skips the value whose first event was `first` (for an object or array, up to its end):
    // false when the stream failed on the way.
    bool Skip(JsonEvent first);

    // Of the event last returned: for Scalar its kind, for BeginObject and BeginArray Object
    // and Array.
    JsonKind Kind() const { return kind_; }
    // For Scalar the value as written (a string with its quotes and escapes), for Key the key
    // between its quotes, escapes unresolved (see DecodeString). Valid until the next call.
    std::string_view Literal() const { return literal_; }
    // Offset in the whole text of the token's first byte (a key's opening quote).
    std::size_t Offset() const { return offset_; }
    // Line and column of the last value's Offset(), of an offset kept with KeepPlace, or of
    // one not before the token in reading; each costs a count of the lines since the start
    // of the window, so it is meant for the few places a message names.
    TextPosition PositionOf(std::size_t offset) const { return lexer_.PositionOf(offset); }
    // Keeps the line and column of `offset`, an offset of the token in reading or after it,
    // for PositionOf however far the reading goes on; one offset at a time, the latest.
    void KeepPlace(std::size_t offset) { lexer_.RememberAgain(keptSlot, offset); }
    // For Key and a string Scalar: whether the literal holds an escape, which DecodeString
    // resolves; one without can be taken as it stands.
    bool Escaped() const { return escaped_; }

    // After Failed: whether the source failed, and otherwise the syntax error, with its line
    // and column.
    bool SourceFailed() const { return lexer_.SourceFailed(); }
    const JsonSyntaxError& SyntaxError() const { return error_; }
    TextPosition ErrorPosition() const { return lexer_.PositionOf(error_.Offset); }
    // The length of the text read so far: the whole text's after End, or after Failed at its end.
    std::size_t LengthRead() const { return lexer_.Limit(); }

private:
    // The lexer's remembered places: the last value's, and the one kept for the decoder.
    static constexpr std::size_t valueSlot = 0;
    static constexpr std::size_t keptSlot = 1;

    enum class State : std::uint8_t { First, Value, AfterValue, Key, AfterKey, CloseEmpty, Done, Failed };

    JsonEvent FirstEvent();
    JsonEvent ValueEvent();
    JsonEvent KeyEvent();
    JsonEvent AfterValueEvent();
    JsonEvent Fail(const char* context, detail::Token expected);
    JsonEvent Fail(JsonSyntaxError error);
    JsonEvent TrailingComma(std::size_t comma, const char* last, detail::Token closing);

    detail::Lexer lexer_;
    State state_ = State::First;
    // The token read ahead, where the state says there is one.
    detail::Token token_{};
    // Open arrays (true) and objects (false), innermost last.
    std::vector<bool> open_;
    JsonKind kind_ = JsonKind::Null;
    std::string_view literal_;
    std::size_t offset_ = 0;
    bool escaped_ = false;
    JsonSyntaxError error_;
};

}  // namespace json
