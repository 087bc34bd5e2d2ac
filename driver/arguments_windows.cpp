// SPDX-License-Identifier: Apache-2.0
#include "driver/arguments.h"

// windows.h first: shellapi.h needs its types.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>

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

namespace {

// The names that `pattern` matches, sorted, or none; "." and ".." are no match.
std::vector<std::string> Matches(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WideText(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::string name = Utf8Text(found.cFileName);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> ExpandWildcards(std::vector<std::string> arguments) {
    std::vector<std::string> expanded;
    for (std::string& argument : arguments) {
        // The folder part, up to the last separator, is kept as written; the wildcards of the
        // last part are matched. No separator gives npos, and a folder part of nothing.
        const std::size_t folderEnd = argument.find_last_of("\\/:") + 1;
        if (argument.find_first_of("*?", folderEnd) == std::string::npos) {
            expanded.push_back(std::move(argument));
            continue;
        }
        std::vector<std::string> names = Matches(argument);
        if (names.empty()) {
            expanded.push_back(std::move(argument));
            continue;
        }
        for (const std::string& name : names) {
            expanded.push_back(argument.substr(0, folderEnd) + name);
        }
    }
    return expanded;
}

}  // namespace driver
