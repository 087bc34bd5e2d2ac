// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// `text` in double quotes, for messages: every message is one line, and shows exactly which
// bytes were given. Quotes and backslashes get a backslash; control characters, bytes that
// are not UTF-8 and characters that print nothing visible are escaped (\n, \x01, \u00a0,
// ...), so neither a line break nor a terminal escape sequence reaches the reader raw.
std::string QuoteText(std::string_view text);

// Decodes the UTF-8 character at the front of `text` into `rune`; returns its length, or 0
// when the front byte starts no well-formed sequence (overlong forms and surrogates
// included). `text` must not be empty.
std::size_t DecodeRune(std::string_view text, char32_t& rune);

// `text` itself where QuoteText would only add the quotes and double backslashes, so that
// ordinary names and Windows paths read as they are; QuoteText of it otherwise.
std::string PlainOrQuoted(std::string_view text);

}  // namespace common
