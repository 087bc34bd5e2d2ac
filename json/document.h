// SPDX-License-Identifier: Apache-2.0
#pragma once

// A JSON text read into a compact tree, for tools that report on scene files and point back
// into them: every value's kind and where it starts in the text, and every key of every
// object in document order, duplicates included. Literal text (a number's digits, a key's
// bytes) is read from the text itself, which the tree points into and which must outlive it.
// The grammar and its errors are exactly JsonStream's: the document reads through it, and
// nesting costs 16 bytes a level, never stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "json/stream.h"

namespace json {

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
