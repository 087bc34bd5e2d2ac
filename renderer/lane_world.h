// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "objects/sphere.h"

namespace renderer {

// Material kinds as the lanes compare them.
inline constexpr double lambertianKind = 0;
inline constexpr double metalKind = 1;
inline constexpr double dielectricKind = 2;
// A sphere without a material: a path that hits it ends black, as in RayColor.
inline constexpr double absorbingKind = 3;

// The world's spheres and their materials side by side, one array per value, in list order
// (the ground first), as the lane engine reads them: a sphere's values are loaded into all
// lanes at once, or gathered by sphere index for the lane that hit it.
struct LaneWorld {
    std::vector<double> CenterX, CenterY, CenterZ;
    std::vector<double> Radius;
    // Radius * Radius, rounded once as the sphere's own hit test rounds it.
    std::vector<double> RadiusSquared;
    std::vector<double> Kind;
    // The attenuation of a scattered ray: a Dielectric's is (1, 1, 1), whatever its colour.
    std::vector<double> AlbedoX, AlbedoY, AlbedoZ;
    std::vector<double> Fuzz;
    std::vector<double> RefIdx;

    std::int64_t Size() const { return static_cast<std::int64_t>(CenterX.size()); }

    // A large world is searched in two parts: the spheres in Direct, tested for every ray in
    // list order (the ground and others too large or too far out to box well), and a
    // hierarchy of boxes over the rest. A small world has no hierarchy: every sphere is
    // tested in list order.
    std::vector<std::int64_t> Direct;

    // A box of the hierarchy: the bounds of its spheres, which the search pads for the
    // rounding of a computed root. An inner node's
    // first child follows it; its second is node Second. A leaf holds the leaf spheres
    // [First, First + Count).
    struct Node {
        double Min[3];
        double Max[3];
        std::int32_t First = 0;
        std::int32_t Count = 0;
        std::int32_t Second = 0;
        // The axis its children were split along.
        std::int32_t Axis = 0;
    };
    std::vector<Node> Nodes;
    // The hierarchy's spheres leaf by leaf, each leaf's in list order.
    std::vector<double> LeafCenterX, LeafCenterY, LeafCenterZ, LeafRadiusSquared;
    std::vector<std::int64_t> LeafIndex;
    // The largest |centre component| + |radius| in the hierarchy: with the ray's origin it
    // bounds how far a computed root may stray from the exact sphere.
    double Extent = 0;
};

// Rays whose coordinates stay within this magnitude cannot overflow in the root computation
// of a boxed sphere, so no root is NaN or infinite; boxed spheres stay within it too.
inline constexpr double laneLargestCoordinate = 0x1p200;
// The smallest squared direction length the hierarchy takes; and each direction component
// at least this small in magnitude keeps the reciprocal and the slab distances finite.
inline constexpr double laneSmallestLengthSquared = 0x1p-400;
inline constexpr double laneSmallestComponent = 0x1p-700;
// Boxes are widened by far more than a computed root strays from the exact sphere: for
// grazing rays about 1e-7 * (|origin| + |centre| + |radius|).
inline constexpr double laneRelativePadding = 0x1p-16;
inline constexpr double laneAbsolutePadding = 0x1p-300;

// Null when a sphere has a material of another kind than the three the lanes know; the
// scalar engine renders such a world.
std::shared_ptr<const LaneWorld> NewLaneWorld(std::span<const std::shared_ptr<const objects::Sphere>> spheres);

}  // namespace renderer
