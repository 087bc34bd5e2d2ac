// SPDX-License-Identifier: Apache-2.0
#include "json/document.h"

#include "json/grammar.h"

namespace json {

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

std::string_view JsonValue::Literal() const {
    std::string_view text = document_->text_;
    switch (Kind()) {
        case JsonKind::Null: return text.substr(offset_, 4);
        case JsonKind::True: return text.substr(offset_, 4);
        case JsonKind::False: return text.substr(offset_, 5);
        case JsonKind::String: return text.substr(offset_, ClosingQuote(text, offset_) + 1 - offset_);
        case JsonKind::Number:
            return text.substr(offset_, grammar::ReadNumberParts(grammar::HeldText(text), offset_).End - offset_);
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
    while (grammar::IsWhiteSpace(text[value]) || text[value] == ':') {
        ++value;
    }
    return {text.substr(keyOffset + 1, closing - keyOffset - 1), keyOffset, JsonValue(document_, node_, value)};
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
