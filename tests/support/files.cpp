// SPDX-License-Identifier: Apache-2.0
// The files of the tests, on every system the tests run on.
#include "tests/support/files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    // A name nobody else holds: create_directory fails on one that exists.
    static std::random_device entropy;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = base / ("tessel-test-" + std::to_string(entropy()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// The path of UTF-8 text: on Windows the narrow form would be read in the code page.
std::filesystem::path NativePath(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    return !out.fail();
}

std::string SourcePath(const std::string& relative) { return std::string(TESSEL_SOURCE_DIR) + "/" + relative; }

}  // namespace testsupport
