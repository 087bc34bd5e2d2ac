// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reading JSON text, two ways. JsonStream reads it from start to end one token at a time, for
// a decoder that takes the values as they come and need not hold the text: the scene decoder.
// JsonDocument reads it into a compact tree, for tools that report on scene files and point
// back into them: every value's kind and where it starts in the text, and every key of every
// object in document order, duplicates included. Literal text (a number's digits, a key's
// bytes) is read from the text itself, which the tree points into and which must outlive it.
//
// Reading never recurses, so nesting depth costs memory (a bit a level in the stream, 16
// bytes in the tree), never stack. Strings are taken as other JSON readers take them: bytes
// that are not UTF-8 and escaped lone surrogates are kept, and read as U+FFFD by DecodeString.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json {

enum class JsonKind : std::uint8_t { Null, False, True, Number, String, Array, Object };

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

// Where and why a text is not JSON. Description is one line of ASCII, such as
// "syntax error while parsing object key: unexpected '}'; expected string literal".
struct JsonSyntaxError {
    std::size_t Offset = 0;
    std::string Description;
};

namespace detail {
// The tokens of a JSON text, defined with the reader's lexer.
enum class Token : std::uint8_t;
}  // namespace detail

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

// A JSON text read one token at a time, in document order. The grammar and its errors are
// exactly JsonDocument's: both read through this.
//
// The text is at hand whole, or comes from a source in pieces; then only the current piece
// and the token in reading are held, so a decoder that keeps only what it decodes reads a
// file of any size in little memory.
class JsonStream {
public:
    // Puts the text's next bytes into `into` and sets `got` to their number, 0 at the end of
    // the text; false when the bytes cannot be had, which ends the stream (the source keeps
    // its reason).
    using Source = std::function<bool(std::span<char> into, std::size_t& got)>;

    explicit JsonStream(std::string_view text);
    explicit JsonStream(Source source, std::size_t pieceBytes = std::size_t{1} << 20);
    ~JsonStream();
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
    // For Key and a string Scalar: whether the literal holds an escape, which DecodeString
    // resolves; one without can be taken as it stands.
    bool Escaped() const { return escaped_; }

    // After Failed: whether the source failed, and otherwise the syntax error, with its line
    // and column.
    bool SourceFailed() const;
    const JsonSyntaxError& SyntaxError() const { return error_; }
    TextPosition ErrorPosition() const;
    // The length of the text read so far: the whole text's after End, or after Failed at its end.
    std::size_t LengthRead() const;

private:
    class Lexer;
    enum class State : std::uint8_t { First, Value, AfterValue, Key, AfterKey, CloseEmpty, Done, Failed };

    JsonEvent ValueEvent();
    JsonEvent KeyEvent();
    JsonEvent AfterValueEvent();
    JsonEvent Fail(const char* context, detail::Token expected);
    JsonEvent Fail(JsonSyntaxError error);

    std::unique_ptr<Lexer> lexer_;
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

class JsonDocument;
class JsonValue;
struct JsonMember;
template <class Item>
class JsonChildren;
using JsonMembers = JsonChildren<JsonMember>;
using JsonElements = JsonChildren<JsonValue>;

// One value of a document: a light handle, valid while its document lives.
class JsonValue {
public:
    JsonKind Kind() const;
    // Offset of the value's first byte in the text.
    std::size_t Offset() const { return offset_; }
    // The value as written: a number's literal, a string with its quotes and escapes, "true",
    // "false" or "null"; for an array or object, its opening bracket only.
    std::string_view Literal() const;
    // The members of an object in document order, duplicates included; none for other kinds.
    JsonMembers Members() const;
    // The elements of an array in order; none for other kinds.
    JsonElements Elements() const;
    // The number of elements of an array or members of an object, counted by walking them.
    std::size_t Size() const;

private:
    friend class JsonDocument;
    template <class Item>
    friend class JsonChildren;
    JsonValue(const JsonDocument* document, std::size_t node, std::size_t offset)
        : document_(document), node_(node), offset_(offset) {}

    const JsonDocument* document_;
    std::size_t node_;
    std::size_t offset_;
};

// An object member: its key as written between the quotes (escapes not yet resolved; see
// DecodeString), where the key's opening quote is, and its value.
struct JsonMember {
    std::string_view RawKey;
    std::size_t KeyOffset;
    JsonValue Value;
};

// The text of a string literal without its quotes, its escapes resolved. Bytes that are not
// UTF-8, and escaped surrogates that are not part of a pair, read as U+FFFD.
std::string DecodeString(std::string_view raw);

// A document read from a text. The text must outlive the document and its values.
class JsonDocument {
public:
    // Reads `text`, which must be one JSON value with only white space around it. On a
    // syntax error the document is left empty and the error says where and why; the error
    // is the first one a reader going from the start meets.
    std::optional<JsonSyntaxError> Read(std::string_view text);

    // The top-level value; only for a document read without error.
    JsonValue Root() const { return JsonValue(this, 0, NodeOffset(0)); }
    std::string_view Text() const { return text_; }

private:
    friend class JsonValue;
    template <class Item>
    friend class JsonChildren;

    // Each value is one node: its kind and the offset of its first byte, or, for a member of
    // an object, of its key's opening quote (the value is found after the key). An array or
    // object is followed by a second node holding the index one past its last descendant.
    static constexpr unsigned kindBits = 3;
    JsonKind NodeKind(std::size_t node) const { return static_cast<JsonKind>(nodes_[node] & ((1u << kindBits) - 1)); }
    std::size_t NodeOffset(std::size_t node) const { return static_cast<std::size_t>(nodes_[node] >> kindBits); }
    bool IsContainer(std::size_t node) const {
        JsonKind kind = NodeKind(node);
        return kind == JsonKind::Array || kind == JsonKind::Object;
    }
    // The node after `node` and all it contains.
    std::size_t Next(std::size_t node) const {
        return IsContainer(node) ? static_cast<std::size_t>(nodes_[node + 1]) : node + 1;
    }

    std::string_view text_;
    std::vector<std::uint64_t> nodes_;
};

// The members of an object (Item JsonMember) or the elements of an array (Item JsonValue).
template <class Item>
class JsonChildren {
public:
    class Iterator {
    public:
        Item operator*() const;
        Iterator& operator++() {
            node_ = document_->Next(node_);
            return *this;
        }
        bool operator!=(const Iterator& other) const { return node_ != other.node_; }

    private:
        friend class JsonChildren;
        Iterator(const JsonDocument* document, std::size_t node) : document_(document), node_(node) {}
        const JsonDocument* document_;
        std::size_t node_;
    };
    Iterator begin() const { return Iterator(document_, first_); }
    Iterator end() const { return Iterator(document_, end_); }

private:
    friend class JsonValue;
    JsonChildren(const JsonDocument* document, std::size_t first, std::size_t end)
        : document_(document), first_(first), end_(end) {}
    const JsonDocument* document_;
    std::size_t first_;
    std::size_t end_;
};

inline JsonKind JsonValue::Kind() const { return document_->NodeKind(node_); }

template <>
JsonMember JsonChildren<JsonMember>::Iterator::operator*() const;
template <>
inline JsonValue JsonChildren<JsonValue>::Iterator::operator*() const {
    return JsonValue(document_, node_, document_->NodeOffset(node_));
}

}  // namespace json
