// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lexical rules of JSON files as scene files use them: reading number literals, and
// comparing keys. Nothing here knows the scene's records.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace json {

// Reads a JSON number literal as the nearest double. A value too small for a double reads as
// zero of its sign; false when the value lies beyond the largest double.
bool ReadDouble(std::string_view literal, double& value);

enum class Int64Reading { Read, NotAnInteger, OutOfRange };

// Reads a literal written as an integer, without fraction or exponent, in the signed 64-bit
// range.
Int64Reading ReadInt64(std::string_view literal, std::int64_t& value);

// True when `written` equals the ASCII `key` exactly or under Unicode simple case folding.
bool SameKeyIgnoringCase(std::string_view written, std::string_view key);

}  // namespace json
