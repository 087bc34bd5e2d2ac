// SPDX-License-Identifier: Apache-2.0
#include "common/quote.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Pins down how text is put between double quotes for display, and when it may go without them.
// QuoteText is compared over a table of byte strings; PlainOrQuoted must hand ordinary text back
// unchanged and otherwise give the quoted form. Readable UTF-8 passes through both, while control
// characters come out as escapes.
TEST(QuoteText, EscapesWhatWouldNotShowAndKeepsTheRest) {
    struct Case {
        std::string_view text;
        std::string_view quoted;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"12.5", R"("12.5")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {R"(.\created_images\default.ppm)", R"(".\\created_images\\default.ppm")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string_view("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Bytes that are no UTF-8: stray, truncated, overlong, surrogate, beyond U+10FFFF.
        {"\xff", R"("\xff")"},
        {"\xe2\x82", R"("\xe2\x82")"},
        {"\xc0\x80", R"("\xc0\x80")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
        {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
        // Characters that print nothing visible.
        {"\xc2\x85", R"("\u0085")"},
        {"\xc2\xa0", R"("\u00a0")"},
        {"\xc2\xad", R"("\u00ad")"},
        {"\xe2\x80\x8b", R"("\u200b")"},
        {"\xe2\x80\xae", R"("\u202e")"},
        {"\xef\xbb\xbf", R"("\ufeff")"},
        {"\xee\x80\x80", R"("\ue000")"},
        {"\xef\xbf\xbf", R"("\uffff")"},
        {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
        {"\xf4\x8f\xbf\xbd", R"("\U0010fffd")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(common::QuoteText(c.text), c.quoted);
    }
}

}  // namespace

namespace {

TEST(PlainOrQuoted, OrdinaryTextStaysAsItIsAndAnythingElseIsQuoted) {
    EXPECT_EQ(common::PlainOrQuoted("created_images/caf\xc3\xa9 1.ppm"), "created_images/caf\xc3\xa9 1.ppm");
    EXPECT_EQ(common::PlainOrQuoted(""), "");
    EXPECT_EQ(common::PlainOrQuoted("two\nlines.ppm"), R"("two\nlines.ppm")");
    EXPECT_EQ(common::PlainOrQuoted("\x1b[31mred.ppm"), R"("\x1b[31mred.ppm")");
    EXPECT_EQ(common::PlainOrQuoted("a\"b.ppm"), R"("a\"b.ppm")");
    // A backslash alone is no cause for quoting, but once a newline forces it, as in the next
    // case, the backslash is doubled too.
    EXPECT_EQ(common::PlainOrQuoted(R"(.\created_images\default.ppm)"), R"(.\created_images\default.ppm)");
    EXPECT_EQ(common::PlainOrQuoted("C:\\out\n.ppm"), R"("C:\\out\n.ppm")");
}

}  // namespace
