// SPDX-License-Identifier: Apache-2.0
#pragma once

// The bottom layer of the JSON reader: the text, whole or as a window over a source that hands
// it out in pieces, split into tokens. Only the stream reads tokens; its header includes this
// one so that it can hold its lexer without an allocation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "json/text.h"

namespace json {

// Puts the text's next bytes into `into` and sets `got` to their number, 0 at the end of the
// text; false when the bytes cannot be had, which ends the reading (the source keeps its
// reason).
using TextSource = std::function<bool(std::span<char> into, std::size_t& got)>;

namespace detail {

enum class Token : std::uint8_t {
    BeginArray,
    EndArray,
    BeginObject,
    EndObject,
    NameSeparator,
    ValueSeparator,
    True,
    False,
    Null,
    String,
    Number,
    EndOfInput,
    Error,
    // Only ever expected, never scanned: what may start a value.
    Value,
};

// How a token is named in a syntax error: "'['", "string literal", "end of input".
const char* TokenName(Token token);

// Splits the text into tokens. Each token has the offset of its first byte and the offset
// just past its last; and the offset that an error about it names: its last byte, the text's
// end for the end of input, or for a malformed token the byte where it went wrong (the
// text's length when the text ended first).
//
// The text is either at hand whole, or arrives from a source piece by piece. Then only a
// window of it is held: offsets stay those of the whole text, and when a token reaches the
// window's end the window takes the next piece, letting go of everything before the token
// being scanned. A token longer than a piece grows the window to hold it.
class Lexer {
public:
    explicit Lexer(std::string_view text) : data_(text.data()), limit_(text.size()), exhausted_(true) {}
    Lexer(TextSource source, std::size_t pieceBytes);

    Token Scan();
    // Scan for where a separator mostly comes: `separator` (':' or ','), after a space or
    // none, is taken at once as `token`, without the whole of Scan; anything else is scanned
    // in full. Half the tokens of a scene file are separators.
    Token ScanSeparator(char separator, Token token) {
        std::size_t p = pos_;
        if (p < limit_ && ByteAt(p) == ' ') {
            ++p;
        }
        if (p < limit_ && ByteAt(p) == separator) {
            start_ = p;
            errorOffset_ = p;
            pos_ = p + 1;
            return token;
        }
        return Scan();
    }

    // What encoding the text's first bytes announce, read before the first token.
    enum class Opening : std::uint8_t {
        Plain,            // no byte-order mark
        Utf8Mark,         // the UTF-8 byte-order mark, whole
        PartialUtf8Mark,  // the first bytes of the UTF-8 mark but not all three
        Utf16LittleEndian,
        Utf16BigEndian,
        // No mark, but NUL bytes at every other place from the start: UTF-16 as some editors
        // save it. NUL bytes end every JSON text anyway, so this names the cause only.
        UnmarkedUtf16LittleEndian,
        UnmarkedUtf16BigEndian,
    };
    Opening ReadOpening();
    // The error token of a text that starts with part of the UTF-8 byte-order mark.
    Token PartialByteOrderMark();

    std::size_t TokenStart() const { return start_; }
    std::size_t TokenEnd() const { return pos_; }
    std::size_t ErrorOffset() const { return errorOffset_; }
    const char* Message() const { return message_; }
    bool AtNul() const { return nul_; }
    // Whether the error token is a comment, "//" or "/*", which JSON does not have.
    bool AtComment() const { return comment_; }
    bool SourceFailed() const { return sourceFailed_; }
    // Whether the string last scanned holds an escape.
    bool Escaped() const { return escaped_; }
    // The bytes of the text from `from`, which must not lie before the token last scanned, up
    // to `to`; valid until the next scan.
    std::string_view Bytes(std::size_t from, std::size_t to) const { return {data_ + (from - base_), to - from}; }
    // The end of the text known so far: all of it once the end was scanned.
    std::size_t Limit() const { return limit_; }

    // Line and column of `offset`, which must not lie before the token last scanned unless
    // it was remembered (Remember) before the window let go of it.
    TextPosition PositionOf(std::size_t offset) const;
    // Places whose line and column may be asked for after the window has moved past them: the
    // window works out the position of each when it lets go of it, which costs nothing until
    // then. Each slot holds one offset, the latest given to it.
    static constexpr std::size_t rememberedSlots = 2;
    void Remember(std::size_t slot, std::size_t offset) {
        // Each value remembers its place: two stores, the position left to be found.
        remembered_[slot].Offset = offset;
        remembered_[slot].Known = false;
    }
    // As Remember, taking over what another slot knows of the same offset: the stream
    // remembers each value's place before it reads on, which may let go of it.
    void RememberAgain(std::size_t slot, std::size_t offset) {
        for (const RememberedPlace& place : remembered_) {
            if (place.Offset == offset) {
                remembered_[slot] = place;
                return;
            }
        }
        Remember(slot, offset);
    }

private:
    char ByteAt(std::size_t p) const { return data_[p - base_]; }

    // Whether the text ends before `p`; takes further pieces from the source as needed.
    bool End(std::size_t p) { return p >= limit_ && !Reaches(p); }
    bool Reaches(std::size_t p);

    // The first byte from `p` on, within the window, for which `stop` holds; the window's end
    // when there is none. Scanning the window by pointer leaves out the check for its end on
    // every byte of the long runs in white space, strings and digits.
    template <class Stop>
    std::size_t FirstInWindow(std::size_t p, Stop stop) const {
        const char* at = data_ + (p - base_);
        const char* const end = data_ + (limit_ - base_);
        while (at < end && !stop(*at)) {
            ++at;
        }
        return base_ + static_cast<std::size_t>(at - data_);
    }

    void Refill();
    Token Single(Token token);
    Token Fail(std::size_t at, const char* message);
    Token Nul(std::size_t at);
    Token Problem(std::size_t at, const char* message);
    Token InvalidLiteral(std::size_t at);
    Token Word(std::string_view word, Token token);
    Token ScanString();
    Token ScanNumber();
    class NumberText;

    // The text: whole (no source), or the window [base_, limit_) of it in buffer_.
    const char* data_ = nullptr;
    std::size_t base_ = 0;
    std::size_t limit_ = 0;
    TextSource source_;
    std::size_t pieceBytes_ = 0;
    std::vector<char> buffer_;
    bool exhausted_ = false;
    bool sourceFailed_ = false;
    // Line breaks let go of: the line of base_ and where it starts.
    std::size_t linesBefore_ = 1;
    std::size_t lineStartBefore_ = 0;
    struct RememberedPlace {
        std::size_t Offset = static_cast<std::size_t>(-1);
        TextPosition Position;
        bool Known = false;
    };
    std::array<RememberedPlace, rememberedSlots> remembered_{};

    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    std::size_t errorOffset_ = 0;
    const char* message_ = "";
    bool nul_ = false;
    bool comment_ = false;
    bool escaped_ = false;
};

}  // namespace detail

}  // namespace json
