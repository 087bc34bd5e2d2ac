// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objects/scene_config.h"
#include "objects/sphere_hierarchy.h"

namespace renderer {

using objects::absorbingKind;
using objects::dielectricKind;
using objects::lambertianKind;
using objects::metalKind;

// The world's spheres and their materials side by side, one array per value, in list order
// (the ground first), as the lane engine reads them: a sphere's values are loaded into all
// lanes at once, or gathered by sphere index for the lane that hit it. The centres and radii
// are the hierarchy's, which the scalar world may search too.
struct LaneWorld {
    std::shared_ptr<const objects::SphereHierarchy> Spheres;
    std::vector<double> Kind;
    // The attenuation of a scattered ray: a Dielectric's is (1, 1, 1), whatever its colour.
    std::vector<double> AlbedoX, AlbedoY, AlbedoZ;
    std::vector<double> Fuzz;
    std::vector<double> RefIdx;

    std::int64_t Size() const { return Spheres->Size(); }
};

// Worlds of at most this many spheres are searched by all lanes together, larger ones lane
// by lane (see FindNearest in lane_engine.cpp). Measured in samples per processor-second,
// one walk against the other: the 477-sphere scene 2.1x for all lanes together; clouds of
// small spheres as dense as the million-sphere scene 1.26x lane by lane at 10,000 spheres,
// 1.48x at 100,000, 1.65x at 1,000,000.
inline constexpr std::int64_t laneSearchTogetherLargest = 2000;

// The hierarchy's spheres with the materials of `values` (one per sphere, in the
// hierarchy's order), whose arrays it takes over.
std::shared_ptr<const LaneWorld> NewLaneWorld(std::shared_ptr<const objects::SphereHierarchy> spheres,
                                              objects::SphereValues&& values);

}  // namespace renderer
