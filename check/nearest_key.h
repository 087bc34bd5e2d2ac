// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace check {

// `text` with its ASCII letters in lower case, for comparing keys.
std::string Lower(std::string_view text);

// The key among `known` that a mistyped `written` most likely meant: one within a small edit
// distance (letter case ignored, a swap of two neighbours counting as one edit), one that
// contains it or is contained in it ("Type" for "MaterialType"), or a common synonym
// ("Albedo" for "Color"). Nothing when no key is close.
std::optional<std::string_view> NearestKey(std::string_view written, std::span<const std::string_view> known);

}  // namespace check
