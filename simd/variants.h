// SPDX-License-Identifier: Apache-2.0
#pragma once

// The instruction sets that each file compiled once per instruction set (Highway's
// foreach_target) is compiled for, and the list of a function's compiled variants from
// Highway's own table. Included by such a file before Highway's foreach_target.
//
// Highway compiles every target it can reach above the baseline the build gives these files
// (plain x86-64, see their CMakeLists.txt): AVX-512 (8 lanes), AVX2 (4 lanes) and the
// portable fallback, so one binary runs well on any x86-64 processor and a test on an
// AVX-512 machine can run all three. The two-lane SSE targets are left out: every processor
// they would serve has AVX2 or is too old to matter, and each target costs a whole compile.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#endif

#include <cstdint>
#include <vector>

#include <hwy/targets.h>

#include "simd/instruction_sets.h"
#include "simd/variant.h"

namespace simd {

// The variant of `function` compiled for `target` (HWY_TARGET in the file compiled once per
// instruction set), with `lanes` doubles per vector.
template <class Code>
Variant<Code> VariantOf(std::int64_t target, std::int64_t lanes, Code function) {
    return {hwy::TargetName(target), lanes, ProcessorRuns(target), function};
}

// The variants of one function, best first, each as it describes itself: `Describe` is
// compiled once per instruction set beside the function and tells the variant's name, whether
// this processor runs it, and its code. The entries of Highway's table of the file that
// compiled them (HWY_CHOOSE_TARGET_LIST: one entry per target, null where it was not
// compiled) come first, then the portable fallback (HWY_CHOOSE_FALLBACK), which every
// processor runs. The fallback comes last, so that a search for the first variant this
// processor runs ends on it at the latest.
template <class Describe>
auto CompiledVariants(Describe const (&table)[HWY_MAX_DYNAMIC_TARGETS], Describe fallback) {
    std::vector<decltype(fallback())> variants;
    for (Describe describe : table) {
        if (describe != nullptr) {
            variants.push_back(describe());
        }
    }
    variants.push_back(fallback());
    return variants;
}

}  // namespace simd
