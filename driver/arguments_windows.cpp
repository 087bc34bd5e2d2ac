// SPDX-License-Identifier: Apache-2.0
#include "driver/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "driver/windows_text.h"

namespace driver {

std::vector<std::string> CommandLineArguments(int, char**) {
    // The narrow arguments are in the code page, which may not hold every character of a path.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8Text(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace driver
