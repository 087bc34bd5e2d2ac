// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace driver {

// The program's name and arguments in UTF-8, as they were given: on Windows from the wide
// command line, whatever the code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Arguments naming files, with their wildcards expanded where the shell leaves that to the
// program. On Windows, whose shells pass "scenes\*.json" on as it is, each argument with a "*"
// or "?" in its last part gives the names that match it, in order, with the argument's folder
// before them, as Windows programs expand them; one that matches nothing stays as it is, for
// the error to name. Elsewhere the shell has expanded them, and the arguments come back as
// they are.
std::vector<std::string> ExpandWildcards(std::vector<std::string> arguments);

}  // namespace driver
