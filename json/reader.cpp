// SPDX-License-Identifier: Apache-2.0
#include "json/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/quote.h"

namespace json {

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

}  // namespace detail

using detail::Token;

namespace {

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
    return "";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Splits the text into tokens. Each token has the offset of its first byte, and the offset
// that an error about it names: its last byte, or for a malformed token the byte where it
// went wrong (the text's length when the text ended first).
//
// The text is either at hand whole, or arrives from a source piece by piece. Then only a
// window of it is held: offsets stay those of the whole text, and when a token reaches the
// window's end the window takes the next piece, letting go of everything before the token
// being scanned. A token longer than a piece grows the window to hold it.
class JsonStream::Lexer {
public:
    explicit Lexer(std::string_view text) : data_(text.data()), limit_(text.size()), exhausted_(true) {}

    Lexer(Source source, std::size_t pieceBytes)
        : source_(std::move(source)), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)) {}

    Token Scan() {
        // White space already passed is let go at the next refill.
        while (true) {
            pos_ = FirstInWindow(pos_, [](char c) { return !IsWhiteSpace(c); });
            start_ = pos_;
            if (End(pos_) || !IsWhiteSpace(At(pos_))) {
                break;
            }
        }
        if (End(pos_)) {
            at_ = pos_;
            return Token::EndOfInput;
        }
        switch (At(pos_)) {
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
            default:
                if (At(pos_) == '-' || IsDigit(At(pos_))) {
                    return ScanNumber();
                }
                return Fail(pos_, "invalid literal");
        }
    }

    // Scan for where a separator mostly comes: `separator` (':' or ','), after a space or
    // none, is taken at once as `token`, without the whole of Scan; anything else is scanned
    // in full. Half the tokens of a scene file are separators.
    Token ScanSeparator(char separator, Token token) {
        std::size_t p = pos_;
        if (p < limit_ && At(p) == ' ') {
            ++p;
        }
        if (p < limit_ && At(p) == separator) {
            start_ = p;
            at_ = p;
            pos_ = p + 1;
            return token;
        }
        return Scan();
    }

    // How many bytes of a byte-order mark the text starts with: 0 to the whole mark's 3.
    // The first call of all.
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::size_t ByteOrderMarkBytes() {
        std::size_t matched = 0;
        while (matched < byteOrderMark.size() && !End(matched) && At(matched) == byteOrderMark[matched]) {
            ++matched;
        }
        return matched;
    }

    // A text that starts with `matched` bytes of a byte-order mark but not the whole mark.
    Token PartialByteOrderMark(std::size_t matched) {
        return Problem(matched, "invalid BOM; must be 0xEF 0xBB 0xBF if given");
    }

    std::size_t Start() const { return start_; }
    std::size_t At() const { return at_; }
    const char* Message() const { return message_; }
    bool AtNul() const { return nul_; }
    bool SourceFailed() const { return sourceFailed_; }
    // Whether the string last scanned holds an escape.
    bool Escaped() const { return escaped_; }
    // The bytes of the text from `from`, which must not lie before the token last scanned, up
    // to `to`; valid until the next scan.
    std::string_view Bytes(std::size_t from, std::size_t to) const { return {data_ + (from - base_), to - from}; }
    // The end of the text known so far: all of it once the end was scanned.
    std::size_t Limit() const { return limit_; }

    // Line and column of `offset`, which must not lie before the token last scanned.
    TextPosition PositionOf(std::size_t offset) const {
        offset = std::min(offset, limit_);
        // The window's own lines, its first being the line of base_.
        const TextPosition inWindow = LineCursor(Bytes(base_, limit_)).PositionOf(offset - base_);
        if (inWindow.Line == 1) {
            return {linesBefore_, offset - lineStartBefore_ + 1};
        }
        return {linesBefore_ + inWindow.Line - 1, inWindow.Column};
    }

private:
    char At(std::size_t p) const { return data_[p - base_]; }

    // Whether the text ends before `p`; takes further pieces from the source as needed.
    bool End(std::size_t p) { return p >= limit_ && !Reaches(p); }

    // Kept out of line, so that End, on every byte, stays small enough to inline.
    [[gnu::noinline]] bool Reaches(std::size_t p) {
        while (p >= limit_) {
            if (exhausted_) {
                return false;
            }
            Refill();
        }
        return true;
    }

    // The first byte from `p` on, within the window, for which `stop` holds; the window's end
    // when there is none. Scanning the window by pointer leaves out the check for its end on
    // every byte of the long runs in white space and strings.
    template <class Stop>
    std::size_t FirstInWindow(std::size_t p, Stop stop) const {
        const char* at = data_ + (p - base_);
        const char* const end = data_ + (limit_ - base_);
        while (at < end && !stop(*at)) {
            ++at;
        }
        return base_ + static_cast<std::size_t>(at - data_);
    }

    // Lets go of the bytes before the current token and appends the source's next piece.
    void Refill() {
        const char* const first = data_;
        const char* const letGo = data_ + (start_ - base_);
        const auto breaks = static_cast<std::size_t>(std::count(first, letGo, '\n'));
        if (breaks > 0) {
            linesBefore_ += breaks;
            const auto lastBreak = std::find(std::make_reverse_iterator(letGo), std::make_reverse_iterator(first), '\n');
            lineStartBefore_ = base_ + static_cast<std::size_t>(lastBreak.base() - first);
        }
        const std::size_t kept = limit_ - start_;
        if (kept > 0) {
            std::memmove(buffer_.data(), buffer_.data() + (start_ - base_), kept);
        }
        base_ = start_;
        if (buffer_.size() < kept + pieceBytes_) {
            buffer_.resize(std::max(kept + pieceBytes_, 2 * buffer_.size()));
        }
        std::size_t got = 0;
        if (!source_(std::span<char>(buffer_.data() + kept, pieceBytes_), got)) {
            sourceFailed_ = true;
            got = 0;
        }
        if (got == 0) {
            exhausted_ = true;
        }
        data_ = buffer_.data();
        limit_ = base_ + kept + got;
    }

    Token Single(Token token) {
        at_ = pos_++;
        return token;
    }

    Token Fail(std::size_t at, const char* message) {
        at_ = at;
        message_ = message;
        return Token::Error;
    }

    // The NUL byte ends no JSON text and belongs to no token: wherever a reader meets one,
    // that is the error.
    Token Nul(std::size_t at) {
        nul_ = true;
        return Fail(at, "");
    }

    // A malformed token found wrong at byte `at`, which may be the end of the text.
    Token Problem(std::size_t at, const char* message) {
        if (!End(at) && At(at) == '\0') {
            return Nul(at);
        }
        return Fail(std::min(at, limit_), message);
    }

    Token Word(std::string_view word, Token token) {
        for (std::size_t i = 1; i < word.size(); ++i) {
            std::size_t at = start_ + i;
            if (End(at) || At(at) != word[i]) {
                return Problem(at, "invalid literal");
            }
        }
        at_ = start_ + word.size() - 1;
        pos_ = start_ + word.size();
        return token;
    }

    Token ScanString() {
        std::size_t p = start_ + 1;
        bool sawEscape = false;
        while (true) {
            // Plain bytes, UTF-8 or not, are taken as they are.
            auto special = [](char c) {
                auto byte = static_cast<unsigned char>(c);
                return byte == '"' || byte == '\\' || byte < 0x20;
            };
            while (true) {
                p = FirstInWindow(p, special);
                if (End(p) || special(At(p))) {
                    break;
                }
            }
            if (End(p)) {
                return Fail(limit_, "invalid string: missing closing quote");
            }
            char c = At(p);
            if (c == '"') {
                at_ = p;
                pos_ = p + 1;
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
            switch (At(p)) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    ++p;
                    break;
                case 'u':
                    // Any four hex digits: a surrogate without its partner is kept, and read
                    // as U+FFFD.
                    for (std::size_t i = 1; i <= 4; ++i) {
                        if (End(p + i) || !IsHexDigit(At(p + i))) {
                            return Problem(p + i, "invalid string: '\\u' must be followed by 4 hex digits");
                        }
                    }
                    p += 5;
                    break;
                default:
                    return Problem(p, "invalid string: forbidden character after backslash");
            }
        }
    }

    static const char* ControlCharacterMessage(unsigned char c) {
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

    Token ScanNumber() {
        std::size_t p = start_;
        auto digitAt = [&](std::size_t at) { return !End(at) && IsDigit(At(at)); };
        auto digits = [&] {
            while (true) {
                p = FirstInWindow(p, [](char c) { return !IsDigit(c); });
                if (!digitAt(p)) {
                    break;
                }
            }
        };
        auto charAt = [&](std::size_t at, char c) { return !End(at) && At(at) == c; };
        if (At(p) == '-') {
            ++p;
            if (!digitAt(p)) {
                return Problem(p, "invalid number; expected digit after '-'");
            }
        }
        // A leading zero stands alone: "01" is the number 0 followed by another token.
        if (At(p) == '0') {
            ++p;
        } else {
            digits();
        }
        if (charAt(p, '.')) {
            ++p;
            if (!digitAt(p)) {
                return Problem(p, "invalid number; expected digit after '.'");
            }
            digits();
        }
        if (charAt(p, 'e') || charAt(p, 'E')) {
            ++p;
            if (charAt(p, '+') || charAt(p, '-')) {
                ++p;
                if (!digitAt(p)) {
                    return Problem(p, "invalid number; expected digit after exponent sign");
                }
            } else if (!digitAt(p)) {
                return Problem(p, "invalid number; expected '+', '-', or digit after exponent");
            }
            digits();
        }
        at_ = p - 1;
        pos_ = p;
        return Token::Number;
    }

    // The text: whole (no source), or the window [base_, limit_) of it in buffer_.
    const char* data_ = nullptr;
    std::size_t base_ = 0;
    std::size_t limit_ = 0;
    Source source_;
    std::size_t pieceBytes_ = 0;
    std::vector<char> buffer_;
    bool exhausted_ = false;
    bool sourceFailed_ = false;
    // Line breaks let go of: the line of base_ and where it starts.
    std::size_t linesBefore_ = 1;
    std::size_t lineStartBefore_ = 0;

    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    std::size_t at_ = 0;
    const char* message_ = "";
    bool nul_ = false;
    bool escaped_ = false;
};

namespace {

// Builds the nodes of a document. Open arrays and objects form a chain through their second
// node, which holds the index of the enclosing open node until the array or object closes
// and it gets its end index; so no stack beyond the nodes themselves is needed.
class TreeBuilder {
public:
    explicit TreeBuilder(std::vector<std::uint64_t>& nodes) : nodes_(nodes) {}

    void Scalar(JsonKind kind, std::size_t offset) { nodes_.push_back(Node(kind, offset)); }

    void Open(JsonKind kind, std::size_t offset) {
        std::size_t index = nodes_.size();
        nodes_.push_back(Node(kind, offset));
        nodes_.push_back(open_);
        open_ = index;
    }

    void Close() {
        std::size_t enclosing = static_cast<std::size_t>(nodes_[open_ + 1]);
        nodes_[open_ + 1] = nodes_.size();
        open_ = enclosing;
    }

private:
    static constexpr std::size_t none = ~std::size_t{0};
    static std::uint64_t Node(JsonKind kind, std::size_t offset) {
        return (static_cast<std::uint64_t>(offset) << 3) | static_cast<std::uint64_t>(kind);
    }

    std::vector<std::uint64_t>& nodes_;
    std::size_t open_ = none;
};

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
        char c = raw[i];
        if (!IsHexDigit(c)) {
            return -1;
        }
        value = value * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

// The end of the string literal whose opening quote is at `quote`: the offset of its closing
// quote. Only for strings the reader has accepted.
std::size_t ClosingQuote(std::string_view text, std::size_t quote) {
    std::size_t p = quote + 1;
    while (text[p] != '"') {
        p += text[p] == '\\' ? 2 : 1;
    }
    return p;
}

}  // namespace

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

std::string DecodeString(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (c == '\\') {
            char escaped = raw[i + 1];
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
                long low = HexEscape(raw, i);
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
        std::size_t length = common::DecodeRune(raw.substr(i), rune);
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

std::string_view JsonValue::Literal() const {
    std::string_view text = document_->text_;
    switch (Kind()) {
        case JsonKind::Null: return text.substr(offset_, 4);
        case JsonKind::True: return text.substr(offset_, 4);
        case JsonKind::False: return text.substr(offset_, 5);
        case JsonKind::String: return text.substr(offset_, ClosingQuote(text, offset_) + 1 - offset_);
        case JsonKind::Number: {
            std::size_t end = offset_;
            while (end < text.size() && (IsDigit(text[end]) || text[end] == '-' || text[end] == '+' ||
                                         text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
                ++end;
            }
            return text.substr(offset_, end - offset_);
        }
        case JsonKind::Array:
        case JsonKind::Object: return text.substr(offset_, 1);
    }
    return {};
}

JsonMembers JsonValue::Members() const {
    if (Kind() != JsonKind::Object) {
        return JsonMembers(document_, 0, 0);
    }
    return JsonMembers(document_, node_ + 2, document_->Next(node_));
}

JsonElements JsonValue::Elements() const {
    if (Kind() != JsonKind::Array) {
        return JsonElements(document_, 0, 0);
    }
    return JsonElements(document_, node_ + 2, document_->Next(node_));
}

std::size_t JsonValue::Size() const {
    if (Kind() != JsonKind::Array && Kind() != JsonKind::Object) {
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t node = node_ + 2, end = document_->Next(node_); node != end; node = document_->Next(node)) {
        ++count;
    }
    return count;
}

template <>
JsonMember JsonChildren<JsonMember>::Iterator::operator*() const {
    std::string_view text = document_->text_;
    std::size_t keyOffset = document_->NodeOffset(node_);
    std::size_t closing = ClosingQuote(text, keyOffset);
    // Past the key, the separator and the white space around it.
    std::size_t value = closing + 1;
    while (IsWhiteSpace(text[value]) || text[value] == ':') {
        ++value;
    }
    return {text.substr(keyOffset + 1, closing - keyOffset - 1), keyOffset, JsonValue(document_, node_, value)};
}

JsonStream::JsonStream(std::string_view text) : lexer_(std::make_unique<Lexer>(text)) {}

JsonStream::JsonStream(Source source, std::size_t pieceBytes)
    : lexer_(std::make_unique<Lexer>(std::move(source), pieceBytes)) {}

JsonStream::~JsonStream() = default;

bool JsonStream::SourceFailed() const { return lexer_->SourceFailed(); }

TextPosition JsonStream::ErrorPosition() const { return lexer_->PositionOf(error_.Offset); }

std::size_t JsonStream::LengthRead() const { return lexer_->Limit(); }

JsonEvent JsonStream::Fail(JsonSyntaxError error) {
    state_ = State::Failed;
    error_ = std::move(error);
    std::vector<bool>().swap(open_);
    return JsonEvent::Failed;
}

// The error about token_ met while parsing `context`, where `expected` (Error for none)
// should have been.
JsonEvent JsonStream::Fail(const char* context, Token expected) {
    const Lexer& lexer = *lexer_;
    const Token found = token_;
    if (found == Token::Error && lexer.AtNul()) {
        return Fail({lexer.At(), "syntax error: unexpected NUL byte"});
    }
    std::string description = "syntax error while parsing ";
    description += context;
    description += ": ";
    if (found == Token::Error) {
        description += lexer.Message();
    } else {
        description += "unexpected ";
        description += TokenName(found);
    }
    if (expected != Token::Error) {
        description += "; expected ";
        description += TokenName(expected);
    }
    return Fail({lexer.At(), std::move(description)});
}

JsonEvent JsonStream::Next() {
    JsonEvent event = JsonEvent::Failed;
    switch (state_) {
        case State::First:
            if (const std::size_t matched = lexer_->ByteOrderMarkBytes(); matched == Lexer::byteOrderMark.size()) {
                event = Fail({0, "syntax error: the file starts with a byte-order mark"});
            } else {
                token_ = matched > 0 ? lexer_->PartialByteOrderMark(matched) : lexer_->Scan();
                event = ValueEvent();
            }
            break;
        case State::Value: event = ValueEvent(); break;
        case State::AfterValue: event = AfterValueEvent(); break;
        case State::Key: event = KeyEvent(); break;
        case State::AfterKey:
            // The key's separator, then the member's value.
            if ((token_ = lexer_->ScanSeparator(':', Token::NameSeparator)) != Token::NameSeparator) {
                event = Fail("object separator", Token::NameSeparator);
                break;
            }
            token_ = lexer_->Scan();
            event = ValueEvent();
            break;
        case State::CloseEmpty: {
            const bool array = open_.back();
            open_.pop_back();
            state_ = State::AfterValue;
            event = array ? JsonEvent::EndArray : JsonEvent::EndObject;
            break;
        }
        case State::Done: return JsonEvent::End;
        case State::Failed: return JsonEvent::Failed;
    }
    // A source that fails ends the text where it failed; what the lexer made of that end is
    // no error of the text.
    if (lexer_->SourceFailed()) {
        state_ = State::Failed;
        return JsonEvent::Failed;
    }
    return event;
}

// The value whose first token is token_.
JsonEvent JsonStream::ValueEvent() {
    offset_ = lexer_->Start();
    auto scalar = [&](JsonKind kind) {
        kind_ = kind;
        literal_ = lexer_->Bytes(lexer_->Start(), lexer_->At() + 1);
        escaped_ = kind == JsonKind::String && lexer_->Escaped();
        state_ = State::AfterValue;
        return JsonEvent::Scalar;
    };
    switch (token_) {
        case Token::BeginObject:
            kind_ = JsonKind::Object;
            open_.push_back(false);
            token_ = lexer_->Scan();
            state_ = token_ == Token::EndObject ? State::CloseEmpty : State::Key;
            return JsonEvent::BeginObject;
        case Token::BeginArray:
            kind_ = JsonKind::Array;
            open_.push_back(true);
            token_ = lexer_->Scan();
            state_ = token_ == Token::EndArray ? State::CloseEmpty : State::Value;
            return JsonEvent::BeginArray;
        case Token::Null: return scalar(JsonKind::Null);
        case Token::True: return scalar(JsonKind::True);
        case Token::False: return scalar(JsonKind::False);
        case Token::String: return scalar(JsonKind::String);
        case Token::Number: return scalar(JsonKind::Number);
        case Token::Error: return Fail("value", Token::Error);
        default: return Fail("value", Token::Value);
    }
}

// A member's key, token_; its separator and value are read at the next call, so that the
// key's bytes stay in the window until then.
JsonEvent JsonStream::KeyEvent() {
    if (token_ != Token::String) {
        return Fail("object key", Token::String);
    }
    offset_ = lexer_->Start();
    literal_ = lexer_->Bytes(lexer_->Start() + 1, lexer_->At());
    escaped_ = lexer_->Escaped();
    state_ = State::AfterKey;
    return JsonEvent::Key;
}

// After a value: the next one, the end of the enclosing array or object, or of the text.
JsonEvent JsonStream::AfterValueEvent() {
    token_ = lexer_->ScanSeparator(',', Token::ValueSeparator);
    const Token token = token_;
    if (open_.empty()) {
        if (token != Token::EndOfInput) {
            return Fail("value", Token::EndOfInput);
        }
        state_ = State::Done;
        return JsonEvent::End;
    }
    if (open_.back()) {
        if (token == Token::ValueSeparator) {
            token_ = lexer_->Scan();
            return ValueEvent();
        }
        if (token != Token::EndArray) {
            return Fail("array", Token::EndArray);
        }
        open_.pop_back();
        return JsonEvent::EndArray;
    }
    if (token == Token::ValueSeparator) {
        token_ = lexer_->Scan();
        return KeyEvent();
    }
    if (token != Token::EndObject) {
        return Fail("object", Token::EndObject);
    }
    open_.pop_back();
    return JsonEvent::EndObject;
}

bool JsonStream::Skip(JsonEvent first) {
    if (first == JsonEvent::Failed) {
        return false;
    }
    if (first != JsonEvent::BeginObject && first != JsonEvent::BeginArray) {
        return true;
    }
    std::size_t depth = 1;
    while (depth > 0) {
        switch (Next()) {
            case JsonEvent::BeginObject:
            case JsonEvent::BeginArray: ++depth; break;
            case JsonEvent::EndObject:
            case JsonEvent::EndArray: --depth; break;
            case JsonEvent::Failed: return false;
            default: break;
        }
    }
    return true;
}

std::optional<JsonSyntaxError> JsonDocument::Read(std::string_view text) {
    text_ = text;
    nodes_.clear();
    // Scene files take about ten bytes a node; a reservation of a node for every four bytes
    // covers most texts without a copy, and pages never written cost nothing.
    nodes_.reserve(text.size() / 4 + 4);
    JsonStream stream(text);
    TreeBuilder tree(nodes_);
    // A member's node starts at its key.
    bool isMember = false;
    std::size_t memberKey = 0;
    while (true) {
        const JsonEvent event = stream.Next();
        const std::size_t offset = isMember ? memberKey : stream.Offset();
        switch (event) {
            case JsonEvent::Key:
                memberKey = stream.Offset();
                isMember = true;
                continue;
            case JsonEvent::BeginObject:
            case JsonEvent::BeginArray: tree.Open(stream.Kind(), offset); break;
            case JsonEvent::EndObject:
            case JsonEvent::EndArray: tree.Close(); break;
            case JsonEvent::Scalar: tree.Scalar(stream.Kind(), offset); break;
            case JsonEvent::End: return std::nullopt;
            case JsonEvent::Failed:
                std::vector<std::uint64_t>().swap(nodes_);
                return stream.SyntaxError();
        }
        isMember = false;
    }
}

}  // namespace json
