// SPDX-License-Identifier: Apache-2.0
// The lists that simd/variants.h makes, as every file compiled once per instruction set makes
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/renderer.h"
#include "search/sphere_hierarchy.h"
#include "simd/variant.h"
#include "tests/support/lane_search.h"

namespace {

bool IsPortable(const std::string& name) { return name == "EMU128" || name == "SCALAR"; }

// The names of a list of compiled variants, in order; each must run here if it says so.
template <class Variant>
std::vector<std::string> NamesOf(const std::vector<Variant>& variants) {
    std::vector<std::string> names;
    for (const Variant& variant : variants) {
        names.push_back(variant.Name);
    }
    return names;
}

// Each file compiled once per instruction set takes the first of its variants that the
// processor runs, so the portable fallback, which runs on every processor, must come last and
// only there, whatever targets a build compiles.
TEST(CompiledVariants, PortableFallbackComesLastInEveryList) {
    const std::vector<std::vector<std::string>> lists = {NamesOf(renderer::LaneTargets()),
                                                         NamesOf(search::SphereHierarchy::SearchVariants()),
                                                         NamesOf(testsupport::LaneSearchVariants())};
    for (const std::vector<std::string>& names : lists) {
        ASSERT_FALSE(names.empty());
        EXPECT_TRUE(IsPortable(names.back())) << names.back();
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            EXPECT_FALSE(IsPortable(names[i])) << names[i] << " before the last";
        }
        // Every file chooses its targets in one place, so they all list the same ones.
        EXPECT_EQ(names, lists[0]);
    }
    EXPECT_TRUE(renderer::LaneTargets().back().Supported);
    EXPECT_TRUE(search::SphereHierarchy::SearchVariants().back().Supported);
    EXPECT_TRUE(testsupport::LaneSearchVariants().back().Supported);
}

// The first runnable variant is the first the processor runs, else the fallback, last.
TEST(CompiledVariants, FirstRunnableTakesTheWidestTheProcessorRuns) {
    using Variant = simd::Variant<int>;
    EXPECT_EQ(
        simd::FirstRunnable(std::vector<Variant>{{"AVX3", 8, false, 1}, {"AVX2", 4, true, 2}, {"EMU128", 2, true, 3}}),
        2);
    EXPECT_EQ(simd::FirstRunnable(std::vector<Variant>{{"AVX3", 8, true, 1}, {"EMU128", 2, true, 3}}), 1);
    EXPECT_EQ(simd::FirstRunnable(std::vector<Variant>{{"AVX2", 4, false, 2}, {"EMU128", 2, false, 3}}), 3);
}

}  // namespace
