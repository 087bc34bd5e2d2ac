// SPDX-License-Identifier: Apache-2.0
#include "check/nearest_key.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"

namespace check {

namespace {

// Edits that turn `a` into `b`: insertions, deletions, substitutions and swaps of two
// neighbouring characters, each counting one.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// Names other programs give to what a scene file calls otherwise.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> synonyms{{
    {"albedo", "Color"},
    {"colour", "Color"},
    {"position", "Center"},
    {"ior", "RefractiveIndex"},
    {"roughness", "Fuzz"},
    {"size", "Radius"},
}};

}  // namespace

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = common::AsciiLower(c);
    }
    return lower;
}

std::optional<std::string_view> NearestKey(std::string_view written, std::span<const std::string_view> known) {
    std::string lowerWritten = Lower(written);
    for (const auto& [synonym, key] : synonyms) {
        if (lowerWritten == synonym && std::find(known.begin(), known.end(), key) != known.end()) {
            return key;
        }
    }
    // A short key has few letters to spare: none for one or two (every letter would be one
    // edit from "X"), one for up to four, two from five on.
    std::size_t allowed = lowerWritten.size() <= 2 ? 0 : lowerWritten.size() <= 4 ? 1 : 2;
    std::optional<std::string_view> best;
    std::size_t bestDistance = allowed + 1;
    for (std::string_view key : known) {
        // Every edit changes the length by one at most: a key whose length differs by more
        // than the edits allowed is too far, and a long written key costs no table.
        std::size_t shorter = std::min(lowerWritten.size(), key.size());
        if (std::max(lowerWritten.size(), key.size()) - shorter > allowed) {
            continue;
        }
        std::size_t distance = EditDistance(lowerWritten, Lower(key));
        if (distance < bestDistance) {
            best = key;
            bestDistance = distance;
        }
    }
    if (best) {
        return best;
    }
    if (lowerWritten.size() >= 3) {
        for (std::string_view key : known) {
            std::string lowerKey = Lower(key);
            bool contains = lowerKey.size() >= 3 && lowerWritten.find(lowerKey) != std::string::npos;
            if (lowerKey.find(lowerWritten) != std::string::npos || contains) {
                return key;
            }
        }
    }
    return std::nullopt;
}

}  // namespace check
