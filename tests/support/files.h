// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace testsupport {

// A fresh, empty directory under the system's temporary folder; removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Paths in UTF-8. WriteFile is false when the file cannot be written, such as a name that the
// system does not allow.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& contents);

// Path of a file of the repository, e.g. "scenes/default_scene.json".
std::string SourcePath(const std::string& relative);

}  // namespace testsupport
