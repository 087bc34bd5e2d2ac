// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int ExitStatus = -1;  // -1 when the process did not exit normally
    std::string Stdout;
    std::string Stderr;
};

// Runs `program` with `args` (argv[1..]) in `workingDirectory` (empty: the current one),
// with standard input from /dev/null, and collects its output and exit status.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDirectory = "");

// As RunProcess, with standard output a pipe whose reading end is closed and SIGPIPE ignored:
// every write to standard output fails with EPIPE. Stdout of the result stays empty.
ProcessResult RunProcessIntoBrokenPipe(const std::string& program, const std::vector<std::string>& args,
                                       const std::string& workingDirectory = "");

// Runs the tessel binary built with the tests.
ProcessResult RunTessel(const std::vector<std::string>& args, const std::string& workingDirectory = "");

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

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

// Path of a file of the repository, e.g. "scenes/default_scene.json".
std::string SourcePath(const std::string& relative);

}  // namespace testsupport
