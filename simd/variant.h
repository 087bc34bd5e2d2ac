// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

namespace simd {

// One compiled instruction set of a function that a file compiled once per instruction set
// offers (simd/variants.h makes the lists): every list of variants has this shape.
template <class Code>
struct Variant {
    const char* Name;
    std::int64_t Lanes;  // doubles per vector of the instruction set
    bool Supported;      // by the processor running this program
    Code Function;
};

// The first variant of a list, widest first and the portable fallback last, that this
// processor runs: the widest it runs, the fallback at the latest.
template <class Code>
Code FirstRunnable(const std::vector<Variant<Code>>& variants) {
    for (const Variant<Code>& variant : variants) {
        if (variant.Supported) {
            return variant.Function;
        }
    }
    return variants.back().Function;
}

}  // namespace simd
