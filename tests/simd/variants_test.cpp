// SPDX-License-Identifier: Apache-2.0
// The lists that simd/variants.h makes, as the two files compiled once per instruction set
// make them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/renderer.h"
#include "search/sphere_hierarchy.h"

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
    const auto lanes = renderer::LaneTargets();
    const auto searches = search::SphereHierarchy::SearchVariants();
    for (const std::vector<std::string>& names : {NamesOf(lanes), NamesOf(searches)}) {
        ASSERT_FALSE(names.empty());
        EXPECT_TRUE(IsPortable(names.back())) << names.back();
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            EXPECT_FALSE(IsPortable(names[i])) << names[i] << " before the last";
        }
    }
    EXPECT_TRUE(lanes.back().Supported);
    EXPECT_TRUE(searches.back().Supported);
    // Both files choose their targets in one place, so they list the same ones.
    EXPECT_EQ(NamesOf(lanes), NamesOf(searches));
}

}  // namespace
