// SPDX-License-Identifier: Apache-2.0
#include "json/stream.h"

namespace json {

using detail::Token;

JsonEvent JsonStream::Fail(JsonSyntaxError error) {
    state_ = State::Failed;
    error_ = std::move(error);
    std::vector<bool>().swap(open_);
    return JsonEvent::Failed;
}

// The error about token_ met while parsing `context`, where `expected` (Error for none)
// should have been.
JsonEvent JsonStream::Fail(const char* context, Token expected) {
    const detail::Lexer& lexer = lexer_;
    const Token found = token_;
    if (found == Token::Error && lexer.AtNul()) {
        return Fail({lexer.ErrorOffset(), "syntax error: unexpected NUL byte", ""});
    }
    if (found == Token::Error && lexer.AtComment()) {
        return Fail({lexer.ErrorOffset(),
                     std::string("syntax error: ") + lexer.Message() + ", which JSON does not allow", "remove it"});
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
    return Fail({lexer.ErrorOffset(), std::move(description), ""});
}

JsonEvent JsonStream::Next() {
    JsonEvent event = JsonEvent::Failed;
    switch (state_) {
        case State::First: event = FirstEvent(); break;
        case State::Value: event = ValueEvent(); break;
        case State::AfterValue: event = AfterValueEvent(); break;
        case State::Key: event = KeyEvent(); break;
        case State::AfterKey:
            // The key's separator, then the member's value.
            if ((token_ = lexer_.ScanSeparator(':', Token::NameSeparator)) != Token::NameSeparator) {
                event = Fail("object separator", Token::NameSeparator);
                break;
            }
            token_ = lexer_.Scan();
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
    if (lexer_.SourceFailed()) {
        state_ = State::Failed;
        return JsonEvent::Failed;
    }
    return event;
}

// The value whose first token is token_.
JsonEvent JsonStream::ValueEvent() {
    offset_ = lexer_.TokenStart();
    lexer_.Remember(valueSlot, offset_);
    auto scalar = [&](JsonKind kind) {
        kind_ = kind;
        literal_ = lexer_.Bytes(lexer_.TokenStart(), lexer_.TokenEnd());
        escaped_ = kind == JsonKind::String && lexer_.Escaped();
        state_ = State::AfterValue;
        return JsonEvent::Scalar;
    };
    switch (token_) {
        case Token::BeginObject:
            kind_ = JsonKind::Object;
            open_.push_back(false);
            token_ = lexer_.Scan();
            state_ = token_ == Token::EndObject ? State::CloseEmpty : State::Key;
            return JsonEvent::BeginObject;
        case Token::BeginArray:
            kind_ = JsonKind::Array;
            open_.push_back(true);
            token_ = lexer_.Scan();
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
    offset_ = lexer_.TokenStart();
    literal_ = lexer_.Bytes(lexer_.TokenStart() + 1, lexer_.TokenEnd() - 1);
    escaped_ = lexer_.Escaped();
    state_ = State::AfterKey;
    return JsonEvent::Key;
}

// After a value: the next one, the end of the enclosing array or object, or of the text.
JsonEvent JsonStream::AfterValueEvent() {
    token_ = lexer_.ScanSeparator(',', Token::ValueSeparator);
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
            const std::size_t comma = lexer_.TokenStart();
            lexer_.Remember(valueSlot, comma);
            token_ = lexer_.Scan();
            if (token_ == Token::EndArray) {
                return TrailingComma(comma, "element of an array", Token::EndArray);
            }
            return ValueEvent();
        }
        if (token != Token::EndArray) {
            return Fail("array", Token::EndArray);
        }
        open_.pop_back();
        return JsonEvent::EndArray;
    }
    if (token == Token::ValueSeparator) {
        const std::size_t comma = lexer_.TokenStart();
        lexer_.Remember(valueSlot, comma);
        token_ = lexer_.Scan();
        if (token_ == Token::EndObject) {
            return TrailingComma(comma, "member of an object", Token::EndObject);
        }
        return KeyEvent();
    }
    if (token != Token::EndObject) {
        return Fail("object", Token::EndObject);
    }
    open_.pop_back();
    return JsonEvent::EndObject;
}

// A comma before the closing bracket, which some writers of JSON allow and JSON does not; the
// error names the comma, which is what is to go.
JsonEvent JsonStream::TrailingComma(std::size_t comma, const char* last, Token closing) {
    return Fail({comma,
                 std::string("syntax error: a comma after the last ") + last + ", before " + TokenName(closing) +
                     ", which JSON does not allow",
                 "remove the comma"});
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

// The text's first value, after what its first bytes say of its encoding. A byte-order mark,
// which JSON does not allow, is named as such; so is UTF-16, which reads as no JSON at all
// and which some editors save unless told otherwise.
JsonEvent JsonStream::FirstEvent() {
    switch (lexer_.ReadOpening()) {
        case detail::Lexer::Opening::Utf8Mark:
            return Fail({0, "syntax error: the file starts with a byte-order mark",
                         "save it as UTF-8 without a byte-order mark"});
        case detail::Lexer::Opening::Utf16LittleEndian:
            return Fail({0, "the file is UTF-16 (little-endian)", "save it as UTF-8"});
        case detail::Lexer::Opening::Utf16BigEndian:
            return Fail({0, "the file is UTF-16 (big-endian)", "save it as UTF-8"});
        case detail::Lexer::Opening::UnmarkedUtf16LittleEndian:
            return Fail({0, "the file is UTF-16 (little-endian, without a byte-order mark)", "save it as UTF-8"});
        case detail::Lexer::Opening::UnmarkedUtf16BigEndian:
            return Fail({0, "the file is UTF-16 (big-endian, without a byte-order mark)", "save it as UTF-8"});
        case detail::Lexer::Opening::PartialUtf8Mark: token_ = lexer_.PartialByteOrderMark(); break;
        case detail::Lexer::Opening::Plain: token_ = lexer_.Scan(); break;
    }
    return ValueEvent();
}

}  // namespace json
