// SPDX-License-Identifier: Apache-2.0
#include "objects/scene_fault.h"

#include "common/quote.h"

namespace objects {

// Builds the line left to right in one string, whose being empty or not decides whether the next
// part needs a separator.
std::string FormatFault(std::string_view file, const SceneFault& fault) {
    std::string line = common::PlainOrQuoted(file);
    // Each part after a first one follows its separator.
    auto part = [&](std::string_view separator, std::string_view text) {
        if (!line.empty()) {
            line += separator;
        }
        line += text;
    };
    if (fault.Position) {
        part(":", std::to_string(fault.Position->Line));
        line += ':';
        line += std::to_string(fault.Position->Column);
    }
    if (!fault.Path.empty()) {
        part(": ", fault.Path);
    }
    part(": ", fault.Message);
    if (!fault.Hint.empty()) {
        line += "; ";
        line += fault.Hint;
    }
    return line;
}

}  // namespace objects
