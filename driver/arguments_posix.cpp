// SPDX-License-Identifier: Apache-2.0
#include "driver/arguments.h"

namespace driver {

// Builds one string per argv entry, the program's name first; wildcard arguments pass through
// untouched.
std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::vector<std::string> ExpandWildcards(std::vector<std::string> arguments) { return arguments; }

}  // namespace driver
