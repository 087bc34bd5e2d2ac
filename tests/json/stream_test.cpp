// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "json/stream.h"

namespace {

using json::JsonEvent;

// Every event of a stream with what it tells (offset, literal, kind), ending with the error and its
// line and column when it fails.
std::vector<std::string> Events(json::JsonStream& stream) {
    // Each event becomes one line of text, so two runs compare with a single EXPECT_EQ and a
    // mismatch prints readably. The loop has two ways out, Failed and End, so the last entry tells
    // how the stream finished.
    std::vector<std::string> out;
    while (true) {
        JsonEvent event = stream.Next();
        if (event == JsonEvent::Failed) {
            json::TextPosition at = stream.ErrorPosition();
            // An entry reads "failed <offset> <line>:<column> <description>", so a run that finds
            // the same error but places it differently still counts as different.
            out.push_back("failed " + std::to_string(stream.SyntaxError().Offset) + " " + std::to_string(at.Line) +
                          ":" + std::to_string(at.Column) + " " + stream.SyntaxError().Description);
            return out;
        }
        // The bare enum number is enough here, because these lines are compared only with those of
        // another run and not with fixed text.
        std::string seen = std::to_string(static_cast<int>(event));
        if (event == JsonEvent::Scalar || event == JsonEvent::Key) {
            seen.append(" ").append(std::to_string(stream.Offset())).append(" ").append(stream.Literal());
            seen.append(stream.Escaped() ? " escaped" : "");
        }
        if (event == JsonEvent::Scalar || event == JsonEvent::BeginObject || event == JsonEvent::BeginArray) {
            seen.append(" kind ").append(std::to_string(static_cast<int>(stream.Kind())));
            // The line and column of the value's start stay known after the stream has read
            // past it, however the pieces fall.
            const json::TextPosition at = stream.PositionOf(stream.Offset());
            seen.append(" at ").append(std::to_string(stream.Offset()));
            seen.append(" ").append(std::to_string(at.Line)).append(":").append(std::to_string(at.Column));
        }
        out.push_back(seen);
        if (event == JsonEvent::End) {
            // The total length is an entry of its own, so a run that miscounts trailing white
            // space differs even when its events agree.
            out.push_back("length " + std::to_string(stream.LengthRead()));
            return out;
        }
    }
}

// A source handing out `text` in pieces of at most `largest` bytes.
json::JsonStream::Source Pieces(const std::string& text, std::size_t largest) {
    // The text is captured by reference and has to outlive the stream that reads from it. The read
    // position lives in the lambda itself, which is why it is mutable.
    return [&text, largest, at = std::size_t{0}](std::span<char> into, std::size_t& got) mutable {
        // The smallest of three limits wins: the piece size, the room offered and what is left.
        // With 5 bytes of text and pieces of 2, the calls give 2, 2, 1 and then 0. Since at never
        // passes text.size(), the subtraction cannot wrap.
        got = std::min({largest, into.size(), text.size() - at});
        std::memcpy(into.data(), text.data() + at, got);
        at += got;
        // Running out of text is still a success: got is 0 and the result true. Returning false is
        // kept for a source that fails.
        return true;
    };
}

// The run over the whole text serves as the reference. The test therefore shows that pieces change
// nothing, not that the events themselves are right.
TEST(JsonStream, ReadsInPiecesExactlyAsFromTheWholeText) {
    // Valid and broken texts are mixed, since errors must match too. Texts holding a NUL byte give
    // their length explicitly, because a string built from a plain literal would stop at the NUL.
    const std::vector<std::string> texts = {
        "{\"a\" : [1.5e3, \"s\\\"\", true],\n \"a\":{}, \"b\\u0041\":null,\"n\":[[]] , \"f\":false}",
        " \n\t [ -0.25E+7 , {\"\" : \"\"} ]\r\n",
        "\"" + std::string(5000, 'x') + "\"",
        std::string(3000, ' ') + "\n\n" + std::string(3000, '[') + std::string(3000, ']'),
        "{\"Spheres\":[{\"Radius\":1e999,\"Center\":{\"X\":0}}]}",
        "{\"a\\\\\":\"\\u00e9\", \"\\\"\":\"plain\"}",
        // Syntax errors, each where a piece may end around it.
        "",
        "\xEF\xBB\xBF{}",
        "\xEF\xBB",
        "\xEF\xBBx",
        " \n ",
        "{} {}",
        "{}\n// note",
        std::string("{}\0", 3),
        "{\n  \"Spheres\": [{},]\n}",
        "{\"a\": 1,\n\n   }",
        "[1, /* note */ 2]",
        std::string(" \0{\0", 4),
        "[1,2",
        "{\"a\"",
        "{\"a\" 1}",
        "[tru]",
        "[nul",
        "[\"abc",
        "[\"a\\",
        "[\"a\\q\"]",
        "[\"\\u12G4\"]",
        "[\"\\u12",
        "[\"a\x01\"]",
        std::string("[\"a\0\"]", 6),
        "[-]",
        "[1.]",
        "[1e]",
        "[1e+]",
        "[01]",
        "\n\n   [1,\n  2 3]",
        "\n [\n  {\n\n  \"a\"  :\n   [\n\n {} ]}]",
    };
    for (const std::string& text : texts) {
        // PrintToString shows control and NUL bytes as escapes, and the cut at 60 bytes keeps the
        // texts of thousands of bytes out of the trace.
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 60)));
        json::JsonStream whole(text);
        const std::vector<std::string> expected = Events(whole);
        // Pieces of 1 put a boundary between every two bytes; pieces of 2 split "[tru]" into "[t",
        // "ru" and "]". Even at 64, the string of 5000 x's spans many pieces and its literal must
        // still come out whole.
        for (std::size_t piece : {1, 2, 3, 7, 64}) {
            SCOPED_TRACE(piece);
            json::JsonStream inPieces(Pieces(text, piece), piece);
            EXPECT_EQ(Events(inPieces), expected);
        }
    }
}

TEST(JsonStream, AFailingSourceEndsTheStreamAsAFailureOfTheSource) {
    int calls = 0;
    json::JsonStream stream(
        [&calls](std::span<char> into, std::size_t& got) {
        // The first call delivers data and every later one fails, so the failure comes in the
        // middle of an array.
        if (++calls > 1) {
            return false;
        }
        std::memcpy(into.data(), "[1, 2", 5);
        got = 5;
        return true;
        },
        16);
    std::vector<JsonEvent> events;
    JsonEvent event;
    while ((event = stream.Next()) != JsonEvent::Failed && event != JsonEvent::End) {
        events.push_back(event);
    }
    EXPECT_EQ(event, JsonEvent::Failed);
    EXPECT_TRUE(stream.SourceFailed());
    // The 1 is ended by its comma and reported. The 2 is the last byte delivered and could go on,
    // as in 25, so it must not appear as a scalar.
    EXPECT_EQ(events, (std::vector<JsonEvent>{JsonEvent::BeginArray, JsonEvent::Scalar}));
    // The failure lasts: asking again gives Failed once more.
    EXPECT_EQ(stream.Next(), JsonEvent::Failed);
}

TEST(JsonStream, SkipsWholeValuesAcrossPieces) {
    std::string text = "[{\"skip\":[1,{\"x\":[]}],\"keep\":2}";
    for (int i = 0; i < 20000; ++i) {
        // Each round adds 28 bytes, and 4096 leaves a remainder of 8 when divided by 28, so the
        // piece boundaries fall at shifting places within the objects.
        text += ",{\"a\":[1,2,3],\"b\":{\"c\":\"d\"}}";
    }
    text += "]";
    json::JsonStream stream(Pieces(text, 4096), 4096);
    ASSERT_EQ(stream.Next(), JsonEvent::BeginArray);
    ASSERT_EQ(stream.Next(), JsonEvent::BeginObject);
    ASSERT_EQ(stream.Next(), JsonEvent::Key);
    EXPECT_EQ(stream.Literal(), "skip");
    // Skip takes the event that began the value, already read by Next(), and consumes through the
    // matching end. The nested object and empty array must not end it early, so the next event is
    // the key "keep".
    ASSERT_TRUE(stream.Skip(stream.Next()));
    ASSERT_EQ(stream.Next(), JsonEvent::Key);
    EXPECT_EQ(stream.Literal(), "keep");
    ASSERT_EQ(stream.Next(), JsonEvent::Scalar);
    EXPECT_EQ(stream.Literal(), "2");
    ASSERT_EQ(stream.Next(), JsonEvent::EndObject);
    std::size_t objects = 0;
    JsonEvent event;
    // The first object was read by hand above, so this loop counts just the 20000 added ones. A
    // Skip that stopped short or ran too far would end the loop early or spoil the count.
    while ((event = stream.Next()) == JsonEvent::BeginObject) {
        ASSERT_TRUE(stream.Skip(event));
        ++objects;
    }
    EXPECT_EQ(event, JsonEvent::EndArray);
    EXPECT_EQ(stream.Next(), JsonEvent::End);
    EXPECT_EQ(objects, 20000u);
    EXPECT_EQ(stream.LengthRead(), text.size());
}

// A text that is no JSON for a reason a user can mend is told so in words of that reason.
TEST(JsonStream, NamesTheEncodingOfAUtf16TextAndTheNulByteWhereverItStands) {
    struct Case {
        std::string Text;
        std::size_t Offset;
        std::string Description;
        // Cases that give no hint are still checked, against this default.
        std::string Hint = "";
    };
    const std::string nul = "syntax error: unexpected NUL byte";
    const std::string utf8 = "save it as UTF-8";
    // A NUL is reported at its own offset, even after a literal that is already wrong: "tx"
    // followed by NUL gives 2, the place of the NUL, while "[tx]" gives 2 for the x.
    const std::vector<Case> cases = {
        {std::string("\xFF\xFE{\0}\0", 6), 0, "the file is UTF-16 (little-endian)", utf8},
        {std::string("\xFE\xFF\0{\0}", 6), 0, "the file is UTF-16 (big-endian)", utf8},
        {std::string("\xFF\xFE", 2), 0, "the file is UTF-16 (little-endian)", utf8},
        // Without a mark, two NUL bytes at every other place of the first four say so.
        {std::string(" \0{\0", 4), 0, "the file is UTF-16 (little-endian, without a byte-order mark)", utf8},
        {std::string("\0{\0}", 4), 0, "the file is UTF-16 (big-endian, without a byte-order mark)", utf8},
        {std::string("{\0}", 3), 1, nul},
        {std::string("\0\0\0\0", 4), 0, nul},
        {"\xEF\xBB\xBF{}", 0, "syntax error: the file starts with a byte-order mark",
         "save it as UTF-8 without a byte-order mark"},
        {"\xEF\xBB{}", 2, "syntax error while parsing value: invalid BOM; must be 0xEF 0xBB 0xBF if given"},
        {"\xFF{}", 0, "syntax error while parsing value: invalid literal"},
        {std::string("t\0ue", 4), 1, nul},
        {std::string("[nul\0]", 6), 4, nul},
        {std::string("tx\0", 3), 2, nul},
        {std::string("[fals\0e]", 8), 5, nul},
        {std::string("x\0", 2), 1, nul},
        {std::string("-\0", 2), 1, nul},
        {std::string("1.\0", 3), 2, nul},
        {std::string("\"\\u12\0\"", 7), 5, nul},
        {"[tx]", 2, "syntax error while parsing value: invalid literal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        json::JsonStream stream(c.Text);
        JsonEvent event = stream.Next();
        // Stopping at End as well keeps a text that is wrongly accepted from looping forever; the
        // assertion below then reports it.
        while (event != JsonEvent::Failed && event != JsonEvent::End) {
            event = stream.Next();
        }
        ASSERT_EQ(event, JsonEvent::Failed);
        EXPECT_EQ(stream.SyntaxError().Offset, c.Offset);
        EXPECT_EQ(stream.SyntaxError().Description, c.Description);
        EXPECT_EQ(stream.SyntaxError().Hint, c.Hint);
    }
}

}  // namespace
