// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace driver {

// The program's name and arguments in UTF-8, as they were given: on Windows from the wide
// command line, whatever the code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace driver
