// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace renderer {

// A half-open range of image rows [StartRow, EndRow).
struct Band {
    std::int64_t StartRow = 0;
    std::int64_t EndRow = 0;

    bool operator==(const Band&) const = default;
};

// Part `index` of `count` equal parts of `whole`, the part size truncated toward zero; the
// last part also takes the remainder, so the parts cover `whole` and earlier parts may be
// empty. Both levels of rendering split their rows this way. Requires count >= 1 and
// 0 <= index < count.
Band SplitBand(Band whole, std::int64_t count, std::int64_t index);

}  // namespace renderer
