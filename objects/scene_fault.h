// SPDX-License-Identifier: Apache-2.0
#pragma once

// Why a scene file does not load, as a value: the place as data, the words in fields, and one
// function that puts them into the line that tessel and tessel-check both print.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/text.h"

namespace objects {

// Where a fault lies, for a fault of the file as a whole or of its reading.
inline constexpr std::size_t noOffset = static_cast<std::size_t>(-1);

enum class FaultCause {
    Text,    // the file's content, its syntax or a value: what tessel-check shows in full
    Memory,  // memory ran out
    Source,  // the source of the text failed, and holds the reason itself
};

struct SceneFault {
    FaultCause Cause = FaultCause::Text;
    // The byte the fault starts at, noOffset for none (an empty file, memory).
    std::size_t Offset = noOffset;
    // Line and column of Offset, where they are known; a reader that holds the text finds
    // them from Offset.
    std::optional<json::TextPosition> Position;
    // The value's place in the scene, "Spheres[0].Radius"; empty for a fault of the text, as
    // a syntax error is.
    std::string Path;
    // What is wrong: "expected a number, found a string".
    std::string Message;
    // What to do about it, where that is sure: "save it as UTF-8"; empty for nothing more.
    std::string Hint;
};

// A fault of the text saying `message`, with `hint`, and no place yet.
inline SceneFault FaultSaying(std::string message, std::string hint = {}) {
    SceneFault fault;
    fault.Message = std::move(message);
    fault.Hint = std::move(hint);
    return fault;
}

// The fault as one line, "scene.json:3:14: Spheres[0].Radius: expected a number, found a
// string; <hint>", with the file's name as it shows (common::PlainOrQuoted), none when
// `file` is empty, and without the line and column where the position is not known.
std::string FormatFault(std::string_view file, const SceneFault& fault);

}  // namespace objects
