// SPDX-License-Identifier: Apache-2.0
#include "driver/input_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/quote.h"
#include "tests/support/files.h"

namespace {

// A path in UTF-8 with characters beyond any single code page.
std::string Utf8Name(const testsupport::TempDir& dir) { return dir.File("sc\xC3\xA8ne \xE6\x97\xA5\xE6\x9C\xAC.json"); }

// A path built from char8_t text is read as UTF-8 on every system, while one built from plain char
// uses the system's own narrow encoding.
std::filesystem::path NativePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(ReadWholeFile, ReadsAnyNameAndRefusesWhatIsNoFileOrTooLong) {
    testsupport::TempDir dir;
    const std::string named = Utf8Name(dir);
    // Binary mode keeps \r\n as two bytes. The unnamed stream is destroyed at the end of this
    // statement, so the text is in the file before it is read.
    std::ofstream(NativePath(named), std::ios::binary) << "{\"Spheres\": []}\r\n";
    std::string text;
    ASSERT_FALSE(driver::ReadWholeFile(named, text, 100));
    EXPECT_EQ(text, "{\"Spheres\": []}\r\n");

    struct Case {
        std::string Path;
        std::size_t Limit;
        std::string Start;
    };
    // Three ways to fail: a path that does not exist, a folder, and a file of 17 bytes read with a
    // limit of 10.
    const Case cases[] = {
        {dir.File("missing.json"), 100, "cannot open " + common::PlainOrQuoted(dir.File("missing.json")) + ": "},
        {dir.Path(), 100, "cannot read " + common::PlainOrQuoted(dir.Path()) + ": "},
        {named, 10, "cannot read " + common::PlainOrQuoted(named) + ": longer than 10 bytes"},
    };
    for (const Case& c : cases) {
        common::MaybeError error = driver::ReadWholeFile(c.Path, text, c.Limit);
        ASSERT_TRUE(error) << c.Path;
        // The system's reason follows the start; the limit is the whole reason.
        EXPECT_EQ(error->Text.substr(0, c.Start.size()), c.Start);
        // Only the limit case has a start that ends in "bytes", so it must match in full; the
        // others must go on past the colon.
        EXPECT_TRUE(c.Start.ends_with("bytes") ? error->Text == c.Start : error->Text.size() > c.Start.size())
            << error->Text;
        EXPECT_EQ(error->Text.find('\n'), std::string::npos) << error->Text;
    }
}

}  // namespace
