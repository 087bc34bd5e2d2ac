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
};

// Null when a sphere has a material of another kind than the three the lanes know; the
// scalar engine renders such a world.
std::shared_ptr<const LaneWorld> NewLaneWorld(std::span<const std::shared_ptr<const objects::Sphere>> spheres);

}  // namespace renderer
