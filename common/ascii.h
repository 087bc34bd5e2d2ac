// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace common {

// `c` in lower case when it is an ASCII capital; any other byte as it is, so UTF-8 text
// passes unchanged.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace common
