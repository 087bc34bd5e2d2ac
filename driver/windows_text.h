// SPDX-License-Identifier: Apache-2.0
#pragma once

// Text between Tessel, which speaks UTF-8 throughout, and the wide (UTF-16) calls of Windows.
// Only the Windows build has this.

#include <string>
#include <string_view>

namespace driver {

// UTF-16 of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::wstring WideText(std::string_view text);

// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
std::string Utf8Text(std::wstring_view text);

// The system's own one-line description of a Windows error code, such as "The system cannot
// find the path specified", without its closing full stop; the code in numbers when the
// system has no text for it.
std::string WindowsErrorText(unsigned long code);

}  // namespace driver
