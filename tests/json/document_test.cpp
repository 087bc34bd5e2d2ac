// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/document.h"
#include "json/text.h"

namespace {

using json::JsonKind;

// Every key and value of a document, in document order, as "path kind line:col literal".
void Walk(json::LineCursor& lines, json::JsonValue value, const std::string& path, std::vector<std::string>& out) {
    // A value is looked up before its members, and a key before its value, so the offsets only
    // grow and the cursor can move forward through the text.
    json::TextPosition at = lines.PositionOf(value.Offset());
    out.push_back(path + " " + std::to_string(static_cast<int>(value.Kind())) + " " + std::to_string(at.Line) + ":" +
                  std::to_string(at.Column) + " " + std::string(value.Literal()));
    // Both loops run for every kind of value: a scalar yields nothing from either, an object only
    // members and an array only elements.
    for (json::JsonMember member : value.Members()) {
        json::TextPosition key = lines.PositionOf(member.KeyOffset);
        out.push_back("key " + json::DecodeString(member.RawKey) + " " + std::to_string(key.Line) + ":" +
                      std::to_string(key.Column));
        Walk(lines, member.Value, path + "." + std::string(member.RawKey), out);
    }
    std::size_t index = 0;
    for (json::JsonValue element : value.Elements()) {
        Walk(lines, element, path + "[" + std::to_string(index++) + "]", out);
    }
}

TEST(JsonDocument, KeepsEveryKeyInOrderWithPositionsAndLiterals) {
    const std::string text = "{\"a\" : [1.5e3, \"s\\\"\", true],\n \"a\":{}, \"b\\u0041\":null,\"n\":[[]] , \"f\":false}";
    json::JsonDocument document;
    ASSERT_FALSE(document.Read(text));
    // The repeated key "a" counts twice: a, a, b, n and f.
    EXPECT_EQ(document.Root().Size(), 5u);
    std::vector<std::string> walked;
    json::LineCursor lines(text);
    Walk(lines, document.Root(), "", walked);
    const std::vector<std::string> expected = {
        " 6 1:1 {",       "key a 1:2",          ".a 5 1:8 [",        ".a[0] 3 1:9 1.5e3", ".a[1] 4 1:16 \"s\\\"\"",
        ".a[2] 2 1:23 true", "key a 2:2",       ".a 6 2:6 {",        "key bA 2:10",       ".b\\u0041 0 2:20 null",
        "key n 2:25",     ".n 5 2:29 [",        ".n[0] 5 2:30 [",    "key f 2:36",        ".f 1 2:40 false",
    };
    EXPECT_EQ(walked, expected);
    // Asked again for an earlier place, the cursor counts from the start.
    json::TextPosition again = lines.PositionOf(1);
    EXPECT_EQ(again.Line, 1u);
    EXPECT_EQ(again.Column, 2u);
}

// Ten million levels would overflow the call stack if reading or destroying the document recursed
// once per level. Walk does recurse, so it cannot be used here.
TEST(JsonDocument, DeepNestingNeedsNoStack) {
    const int depth = 10'000'000;
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    json::JsonDocument document;
    ASSERT_FALSE(document.Read(text));
    json::JsonValue value = document.Root();
    for (int level = 0; level < 3; ++level) {
        ASSERT_EQ(value.Kind(), JsonKind::Array);
        value = *value.Elements().begin();
    }
    // The root starts at offset 0 and each of the three steps goes one bracket deeper.
    EXPECT_EQ(value.Offset(), 3u);
    // Dropping the last bracket leaves only the outermost array open, so the error lies just past
    // the last byte of the shortened text.
    std::optional<json::JsonSyntaxError> error = document.Read(text.substr(0, text.size() - 1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Offset, text.size() - 1);
    EXPECT_EQ(error->Description, "syntax error while parsing array: unexpected end of input; expected ']'");
}

}  // namespace
