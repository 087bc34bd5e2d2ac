// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/material.h"
#include "objects/sphere_hierarchy.h"

namespace renderer {

// Material kinds as the lanes compare them.
inline constexpr double lambertianKind = 0;
inline constexpr double metalKind = 1;
inline constexpr double dielectricKind = 2;
// A sphere without a material: a path that hits it ends black, as in RayColor.
inline constexpr double absorbingKind = 3;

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

// Null when a sphere has a material of another kind than the three the lanes know (or none,
// which absorbs); the scalar engine renders such a world. One material per sphere of the
// hierarchy, in its order.
std::shared_ptr<const LaneWorld> NewLaneWorld(std::shared_ptr<const objects::SphereHierarchy> spheres,
                                              std::span<const std::shared_ptr<const common::Material>> materials);

}  // namespace renderer
