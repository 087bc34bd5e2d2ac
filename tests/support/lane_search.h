// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

#include "emitters/ray.h"
#include "search/sphere_hierarchy.h"
#include "simd/variant.h"

namespace testsupport {

// The search of the lane engine's lanes (search/nearest-inl.h), compiled for each
// instruction set as the engine compiles it, reached from outside the engine: for tests that
// hold it to the in-order list ray by ray.
//
// Answers `count` rays with the same bounds, as many side by side as the instruction set has
// lanes: hit[k], and when it is true root[k] and index[k], as the in-order list finds them.
using LaneSearch = void (*)(const search::SphereHierarchy& spheres, const emitters::Ray* rays, int count, double tMin,
                            double tMax, bool* hit, double* root, std::int64_t* index);
using LaneSearchVariant = simd::Variant<LaneSearch>;

// Every compiled variant, widest first, the portable one last.
std::vector<LaneSearchVariant> LaneSearchVariants();

}  // namespace testsupport
