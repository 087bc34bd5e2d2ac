// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"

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

}  // namespace testsupport
