// SPDX-License-Identifier: Apache-2.0
#include "driver/scene_loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run_process.h"

namespace {

// The advice on a missing default scene names a folder only if the path is an existing directory;
// otherwise it stops at the -j hint.
TEST(MissingDefaultSceneAdvice, NamesTheInstalledScenesOnlyWhenTheyAreThere) {
    testsupport::TempDir dir;
    // A regular file lets the last check tell "exists" from "is a directory".
    testsupport::WriteFile(dir.File("a file"), "");
    // The bare path expected here relies on the temporary path itself needing no quotes.
    EXPECT_EQ(driver::MissingDefaultSceneAdvice(dir.Path()),
              "; give a scene with -j: the examples are installed in " + dir.Path());
    EXPECT_EQ(driver::MissingDefaultSceneAdvice(dir.File("absent")), "; give a scene with -j");
    EXPECT_EQ(driver::MissingDefaultSceneAdvice(dir.File("a file")), "; give a scene with -j");
}

TEST(MissingDefaultSceneAdvice, QuotesAFolderThatNeedsIt) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("with \"quote"));
    // The whole path gets wrapped in double quotes and the inner quote gains a backslash, so with
    // "quote ends as with \"quote".
    EXPECT_EQ(driver::MissingDefaultSceneAdvice(dir.File("with \"quote")),
              "; give a scene with -j: the examples are installed in \"" + dir.Path() + "/with \\\"quote\"");
}

}  // namespace
