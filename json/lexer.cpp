// SPDX-License-Identifier: Apache-2.0
#include "json/lexer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "json/grammar.h"

namespace json::detail {

using grammar::IsDigit;
using grammar::IsHexDigit;
using grammar::IsWhiteSpace;

namespace {

// Turns the bytes of a JSON text into one token per call of Scan, pulling further bytes from a
// source only when a test of End runs past what is held. Scan sets start_ to the token's first
// byte and picks a scanner by that byte; a scanner that succeeds moves pos_ past the token, while
// one that fails goes through Fail and leaves pos_ where it was. Since Refill drops what lies
// before start_, the scanners keep absolute offsets, not pointers, across a call of End.
// ReadOpening belongs before the first Scan, while offset 0 is still in the window.
constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// The table has 0x20 entries and the index is not checked, so `c` must be below 0x20. ScanString
// ensures that, and sends NUL to Nul first, so the empty entry 0 is not used.
const char* ControlCharacterMessage(unsigned char c) {
    static const char* const messages[0x20] = {
        "",
        "invalid string: control character U+0001 (SOH) must be escaped to \\u0001",
        "invalid string: control character U+0002 (STX) must be escaped to \\u0002",
        "invalid string: control character U+0003 (ETX) must be escaped to \\u0003",
        "invalid string: control character U+0004 (EOT) must be escaped to \\u0004",
        "invalid string: control character U+0005 (ENQ) must be escaped to \\u0005",
        "invalid string: control character U+0006 (ACK) must be escaped to \\u0006",
        "invalid string: control character U+0007 (BEL) must be escaped to \\u0007",
        "invalid string: control character U+0008 (BS) must be escaped to \\u0008 or \\b",
        "invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t",
        "invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n",
        "invalid string: control character U+000B (VT) must be escaped to \\u000B",
        "invalid string: control character U+000C (FF) must be escaped to \\u000C or \\f",
        "invalid string: control character U+000D (CR) must be escaped to \\u000D or \\r",
        "invalid string: control character U+000E (SO) must be escaped to \\u000E",
        "invalid string: control character U+000F (SI) must be escaped to \\u000F",
        "invalid string: control character U+0010 (DLE) must be escaped to \\u0010",
        "invalid string: control character U+0011 (DC1) must be escaped to \\u0011",
        "invalid string: control character U+0012 (DC2) must be escaped to \\u0012",
        "invalid string: control character U+0013 (DC3) must be escaped to \\u0013",
        "invalid string: control character U+0014 (DC4) must be escaped to \\u0014",
        "invalid string: control character U+0015 (NAK) must be escaped to \\u0015",
        "invalid string: control character U+0016 (SYN) must be escaped to \\u0016",
        "invalid string: control character U+0017 (ETB) must be escaped to \\u0017",
        "invalid string: control character U+0018 (CAN) must be escaped to \\u0018",
        "invalid string: control character U+0019 (EM) must be escaped to \\u0019",
        "invalid string: control character U+001A (SUB) must be escaped to \\u001A",
        "invalid string: control character U+001B (ESC) must be escaped to \\u001B",
        "invalid string: control character U+001C (FS) must be escaped to \\u001C",
        "invalid string: control character U+001D (GS) must be escaped to \\u001D",
        "invalid string: control character U+001E (RS) must be escaped to \\u001E",
        "invalid string: control character U+001F (US) must be escaped to \\u001F",
    };
    return messages[c];
}

}  // namespace

const char* TokenName(Token token) {
    switch (token) {
        case Token::BeginArray: return "'['";
        case Token::EndArray: return "']'";
        case Token::BeginObject: return "'{'";
        case Token::EndObject: return "'}'";
        case Token::NameSeparator: return "':'";
        case Token::ValueSeparator: return "','";
        case Token::True: return "true literal";
        case Token::False: return "false literal";
        case Token::Null: return "null literal";
        case Token::String: return "string literal";
        case Token::Number: return "number literal";
        case Token::EndOfInput: return "end of input";
        case Token::Error: return "<parse error>";
        case Token::Value: return "'[', '{', or a literal";
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch, a
    // compiler can still warn about a token that has no name here.
    return "";
}

// A piece of 0 bytes would offer the source an empty span, and the 0 bytes got would pass for the
// end of the text; hence at least 1. The window starts out empty, so the first End fetches the
// first piece.
Lexer::Lexer(TextSource source, std::size_t pieceBytes)
    : source_(std::move(source)), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)) {}

Token Lexer::Scan() {
    // White space already passed is let go at the next refill.
    while (true) {
        pos_ = FirstInWindow(pos_, [](char c) { return !IsWhiteSpace(c); });
        // Set before End is called: End may refill, and the refill keeps everything from start_
        // on. With start_ left at the first space, a long run of white space would pile up in the
        // window.
        start_ = pos_;
        // FirstInWindow also stops at the window's end. End then loads more, and if the new piece
        // starts with white space again the loop goes on.
        if (End(pos_) || !IsWhiteSpace(ByteAt(pos_))) {
            break;
        }
    }
    if (End(pos_)) {
        errorOffset_ = pos_;
        return Token::EndOfInput;
    }
    switch (ByteAt(pos_)) {
        case '[': return Single(Token::BeginArray);
        case ']': return Single(Token::EndArray);
        case '{': return Single(Token::BeginObject);
        case '}': return Single(Token::EndObject);
        case ':': return Single(Token::NameSeparator);
        case ',': return Single(Token::ValueSeparator);
        case 't': return Word("true", Token::True);
        case 'f': return Word("false", Token::False);
        case 'n': return Word("null", Token::Null);
        case '"': return ScanString();
        case '\0': return Nul(pos_);
        case '/':
            // Looking one byte ahead may refill, which is harmless as start_ is at the slash. A
            // slash that ends the text, or has any other byte after it, is a plain invalid
            // literal.
            if (!End(pos_ + 1) && (ByteAt(pos_ + 1) == '/' || ByteAt(pos_ + 1) == '*')) {
                comment_ = true;
                return Fail(pos_, ByteAt(pos_ + 1) == '/' ? "a \"//\" comment" : "a \"/*\" comment");
            }
            return InvalidLiteral(pos_);
        default:
            if (ByteAt(pos_) == '-' || IsDigit(ByteAt(pos_))) {
                return ScanNumber();
            }
            return InvalidLiteral(pos_);
    }
}

// Looks at bytes by offset from 0 and leaves pos_ alone, so whatever is found, a following Scan
// still starts at the text's first byte, mark included.
Lexer::Opening Lexer::ReadOpening() {
    // UTF-16's marks, FF FE and FE FF, share no byte with UTF-8's.
    if (!End(1)) {
        const auto first = static_cast<unsigned char>(ByteAt(0));
        const auto second = static_cast<unsigned char>(ByteAt(1));
        if (first == 0xFF && second == 0xFE) {
            return Opening::Utf16LittleEndian;
        }
        if (first == 0xFE && second == 0xFF) {
            return Opening::Utf16BigEndian;
        }
    }
    if (!End(3)) {
        // Two NUL bytes at every other place of the first four: no text but UTF-16 starts so.
        auto nul = [&](std::size_t p) { return ByteAt(p) == '\0'; };
        // For example '{' 00 '"' 00 is little-endian, the low byte coming first, and 00 '{' 00 '"'
        // is big-endian.
        if (!nul(0) && nul(1) && !nul(2) && nul(3)) {
            return Opening::UnmarkedUtf16LittleEndian;
        }
        if (nul(0) && !nul(1) && nul(2) && !nul(3)) {
            return Opening::UnmarkedUtf16BigEndian;
        }
    }
    std::size_t matched = 0;
    // EF BB 41 stops with matched at 2, a partial mark whose error is at offset 2; a text of EF
    // alone gives 1, the text's length.
    while (matched < utf8ByteOrderMark.size() && !End(matched) && ByteAt(matched) == utf8ByteOrderMark[matched]) {
        ++matched;
    }
    if (matched == 0) {
        return Opening::Plain;
    }
    // Where the mark goes wrong, for PartialByteOrderMark.
    errorOffset_ = matched;
    return matched == utf8ByteOrderMark.size() ? Opening::Utf8Mark : Opening::PartialUtf8Mark;
}

// Takes the offset that ReadOpening left in errorOffset_, so it must come before any Scan, which
// overwrites it. Going through Problem lets a NUL byte at that place be named instead.
Token Lexer::PartialByteOrderMark() { return Problem(errorOffset_, "invalid BOM; must be 0xEF 0xBB 0xBF if given"); }

TextPosition Lexer::PositionOf(std::size_t offset) const {
    if (offset < base_) {
        for (const RememberedPlace& place : remembered_) {
            if (place.Known && place.Offset == offset) {
                return place.Position;
            }
        }
        // Not remembered: the nearest place still known.
        offset = base_;
    }
    offset = std::min(offset, limit_);
    // The window's own lines, its first being the line of base_.
    const TextPosition inWindow = LineCursor(Bytes(base_, limit_)).PositionOf(offset - base_);
    if (inWindow.Line == 1) {
        return {linesBefore_, offset - lineStartBefore_ + 1};
    }
    return {linesBefore_ + inWindow.Line - 1, inWindow.Column};
}

// Kept out of line, so that End, on every byte, stays small enough to inline.
[[gnu::noinline]] bool Lexer::Reaches(std::size_t p) {
    // A loop, as one piece may be too short to reach `p`. It ends because each refill either adds
    // a byte or sets exhausted_. A text given whole starts out exhausted, so its empty source_ is
    // not called.
    while (p >= limit_) {
        if (exhausted_) {
            return false;
        }
        Refill();
    }
    return true;
}

// Lets go of the bytes before the current token and appends the source's next piece.
void Lexer::Refill() {
    // Must run before anything below changes: PositionOf needs the old window and the old line
    // counts. An unused slot holds the largest offset, which is not below start_, and is passed
    // over.
    for (RememberedPlace& place : remembered_) {
        if (!place.Known && place.Offset >= base_ && place.Offset < start_) {
            place.Position = PositionOf(place.Offset);
            place.Known = true;
        }
    }
    const char* const first = data_;
    const char* const letGo = data_ + (start_ - base_);
    const auto breaks = static_cast<std::size_t>(std::count(first, letGo, '\n'));
    if (breaks > 0) {
        linesBefore_ += breaks;
        const auto lastBreak = std::find(std::make_reverse_iterator(letGo), std::make_reverse_iterator(first), '\n');
        // The base of the reverse iterator points just past the line break found. Letting go of
        // "ab\ncd" from base_ 0 finds the break at 2 and sets the line's start to 3.
        lineStartBefore_ = base_ + static_cast<std::size_t>(lastBreak.base() - first);
    }
    // Worked out while base_ still describes the old window. On the first refill it is 0 and the
    // buffer is empty, so nothing is moved.
    const std::size_t kept = limit_ - start_;
    if (kept > 0) {
        std::memmove(buffer_.data(), buffer_.data() + (start_ - base_), kept);
    }
    base_ = start_;
    if (buffer_.size() < kept + pieceBytes_) {
        // Doubling keeps a long token from causing a copy into new storage at each piece: with 3
        // bytes kept, pieces of 4 and a buffer of 4, the size becomes 8, not 7.
        buffer_.resize(std::max(kept + pieceBytes_, 2 * buffer_.size()));
    }
    std::size_t got = 0;
    // A failure is treated as the end of the text, so the scanners need no path of their own for
    // it; sourceFailed_ is what tells the two apart afterwards.
    if (!source_(std::span<char>(buffer_.data() + kept, pieceBytes_), got)) {
        sourceFailed_ = true;
        got = 0;
    }
    if (got == 0) {
        exhausted_ = true;
    }
    // Resizing may have moved the storage, so data_ is set anew each time, and views handed out by
    // Bytes before a refill no longer hold.
    data_ = buffer_.data();
    limit_ = base_ + kept + got;
}

Token Lexer::Single(Token token) {
    errorOffset_ = pos_++;
    return token;
}

// Keeps the pointer, not a copy, so `message` must outlive the lexer, as the string literals
// passed here do.
Token Lexer::Fail(std::size_t at, const char* message) {
    errorOffset_ = at;
    message_ = message;
    return Token::Error;
}

// The NUL byte ends no JSON text and belongs to no token: wherever a reader meets one, that
// is the error.
Token Lexer::Nul(std::size_t at) {
    // The message stays empty; a caller has to ask AtNul for the cause. Nothing here resets the
    // flag.
    nul_ = true;
    return Fail(at, "");
}

// A malformed token found wrong at byte `at`, which may be the end of the text.
Token Lexer::Problem(std::size_t at, const char* message) {
    // End goes first because ByteAt checks no bounds and the byte may still have to be fetched.
    if (!End(at) && ByteAt(at) == '\0') {
        return Nul(at);
    }
    return Fail(std::min(at, limit_), message);
}

// A literal found wrong at byte `at`. A NUL byte in the rest of it, up to what would end a
// literal, is named rather than the literal: it is what the user has to find.
Token Lexer::InvalidLiteral(std::size_t at) {
    // In "tx" followed by NUL, the mismatch is at 1 but the error names 2. In "tx," the comma
    // stops the search and the error stays at 1. start_ does not move, so a long run here grows
    // the window.
    for (std::size_t p = at; !End(p); ++p) {
        const char c = ByteAt(p);
        if (c == '\0') {
            return Nul(p);
        }
        if (IsWhiteSpace(c) || c == '"' || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}') {
            break;
        }
    }
    return Fail(std::min(at, limit_), "invalid literal");
}

Token Lexer::Word(std::string_view word, Token token) {
    // Starts at 1, as Scan has already matched the first letter. What follows the word is not
    // looked at: "truex" gives the true literal, and the next scan fails at the x.
    for (std::size_t i = 1; i < word.size(); ++i) {
        const std::size_t at = start_ + i;
        if (End(at) || ByteAt(at) != word[i]) {
            return InvalidLiteral(at);
        }
    }
    pos_ = start_ + word.size();
    errorOffset_ = pos_ - 1;
    return token;
}

Token Lexer::ScanString() {
    std::size_t p = start_ + 1;
    bool sawEscape = false;
    while (true) {
        // Plain bytes, UTF-8 or not, are taken as they are.
        auto special = [](char c) {
            // Where char is signed, bytes from 0x80 up are negative and would pass for control
            // characters without the cast.
            auto byte = static_cast<unsigned char>(c);
            return byte == '"' || byte == '\\' || byte < 0x20;
        };
        while (true) {
            p = FirstInWindow(p, special);
            if (End(p) || special(ByteAt(p))) {
                break;
            }
        }
        if (End(p)) {
            return Fail(limit_, "invalid string: missing closing quote");
        }
        const char c = ByteAt(p);
        if (c == '"') {
            pos_ = p + 1;
            errorOffset_ = p;
            // Set only when a string is complete, so it keeps describing the last string accepted.
            escaped_ = sawEscape;
            return Token::String;
        }
        if (c != '\\') {
            if (c == '\0') {
                return Nul(p);
            }
            return Fail(p, ControlCharacterMessage(static_cast<unsigned char>(c)));
        }
        ++p;
        sawEscape = true;
        if (End(p)) {
            return Fail(p, "invalid string: forbidden character after backslash");
        }
        switch (ByteAt(p)) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': ++p; break;
            case 'u':
                // Any four hex digits: a surrogate without its partner is kept, and read as
                // U+FFFD.
                for (std::size_t i = 1; i <= 4; ++i) {
                    if (End(p + i) || !IsHexDigit(ByteAt(p + i))) {
                        return Problem(p + i, "invalid string: '\\u' must be followed by 4 hex digits");
                    }
                }
                p += 5;
                break;
            default: return Problem(p, "invalid string: forbidden character after backslash");
        }
    }
}

// The window as the number grammar reads it, taking further pieces as a literal runs on.
class Lexer::NumberText {
public:
    explicit NumberText(Lexer& lexer) : lexer_(lexer) {}
    bool Is(std::size_t p, char c) const { return !lexer_.End(p) && lexer_.ByteAt(p) == c; }
    bool IsDigitAt(std::size_t p) const { return !lexer_.End(p) && IsDigit(lexer_.ByteAt(p)); }
    // Stops at a byte that is no digit or at the window's end; IsDigitAt then fetches the next
    // piece if needed, and the run goes on when that begins with a digit.
    std::size_t DigitsEnd(std::size_t p) const {
        while (true) {
            p = lexer_.FirstInWindow(p, [](char c) { return !IsDigit(c); });
            if (!IsDigitAt(p)) {
                return p;
            }
        }
    }

private:
    // A reference, so the const methods above can still make the lexer refill. The offsets they
    // take stay valid after it, as the number's bytes from start_ on are kept.
    Lexer& lexer_;
};

Token Lexer::ScanNumber() {
    const grammar::NumberParts parts = grammar::ReadNumberParts(NumberText(*this), start_);
    if (parts.Problem != nullptr) {
        return Problem(parts.End, parts.Problem);
    }
    // For "1.5e3," at offset 0, End is 5: the comma is left for the next scan, and an error about
    // the number names byte 4.
    pos_ = parts.End;
    errorOffset_ = pos_ - 1;
    return Token::Number;
}

}  // namespace json::detail
