// SPDX-License-Identifier: Apache-2.0
#include "driver/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.h"

// The image file on whichever system the tests run: until Commit the path keeps what it had,
// and whatever happens, nothing is left beside it.

namespace {

// Drives an output file through create, write and commit, then looks at both the target path and
// the folder around it. Listing the folder exposes any helper file left behind, which checking the
// target alone would miss. The cases cover a commit, a file dropped without one, and paths that
// cannot be created.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, which does not matter here as the callers expect a single
    // name.
    return names;
}

TEST(OutputFile, TakesThePathOnlyAtCommitAndLeavesNothingBeside) {
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "replacing an image" : "a new image");
        testsupport::TempDir dir;
        const std::string path = dir.File("image.ppm");
        if (existed) {
            testsupport::WriteFile(path, "old");
        }
        std::unique_ptr<driver::OutputFile> file;
        ASSERT_FALSE(driver::OutputFile::Create(path, file));
        ASSERT_FALSE(file->Write("P3\n1 1\n255\n"));
        ASSERT_FALSE(file->Write("0 0 0\n"));
        // Both writes have succeeded by now, but the path must still show the old text, or no file
        // at all.
        EXPECT_EQ(std::filesystem::exists(path) ? testsupport::ReadFile(path) : "", existed ? "old" : "");
        ASSERT_FALSE(file->Commit());
        // Destroying the object before the folder is listed lets its cleanup count in the result.
        file.reset();
        EXPECT_EQ(testsupport::ReadFile(path), "P3\n1 1\n255\n0 0 0\n");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"image.ppm"});
    }
}

TEST(OutputFile, WithoutCommitThePathKeepsWhatItHad) {
    testsupport::TempDir dir;
    const std::string kept = dir.File("kept.ppm");
    testsupport::WriteFile(kept, "old");
    for (const std::string& path : {kept, dir.File("new.ppm")}) {
        // The object goes out of scope at the end of each round with no Commit, so its destructor
        // has to discard the half-written image.
        std::unique_ptr<driver::OutputFile> file;
        ASSERT_FALSE(driver::OutputFile::Create(path, file));
        ASSERT_FALSE(file->Write("half an image"));
    }
    EXPECT_EQ(testsupport::ReadFile(kept), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"kept.ppm"});
}

TEST(OutputFile, PathsThatCannotBeCreatedFailWithOneLineNamingThem) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("folder"));
    // The first path lies in a folder that does not exist; the second is itself a folder.
    for (const std::string& path : {dir.File("missing/image.ppm"), dir.File("folder")}) {
        SCOPED_TRACE(path);
        std::unique_ptr<driver::OutputFile> file;
        common::MaybeError error = driver::OutputFile::Create(path, file);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Text.find("cannot create "), 0u) << error->Text;
        EXPECT_EQ(error->Text.find('\n'), std::string::npos) << error->Text;
        // The fixed words, two quotes, the colon and the path make up the bound, so a longer text
        // must also give a reason.
        EXPECT_GT(error->Text.size(), std::string("cannot create \"\": ").size() + path.size()) << error->Text;
    }
    // A failed Create must neither make the missing folder nor leave a file of its own.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"folder"});
}

}  // namespace
