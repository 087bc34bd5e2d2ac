// SPDX-License-Identifier: Apache-2.0
#include "renderer/renderer.h"

#include <limits>


namespace renderer {

namespace {

// Hits nearer than this are the surface the ray just left, seen again through rounding.
constexpr double hitTMin = 0.001;
constexpr double hitTMax = std::numeric_limits<double>::max();

// A vertical gradient from white straight down to blue straight up.
calc::Vec3 SkyColor(const emitters::Ray& ray) {
    const calc::Vec3 white{1, 1, 1};
    const calc::Vec3 blue{0.5, 0.7, 1.0};
    calc::Vec3 unitDirection = ray.Direction.Normalize();
    double t = 0.5 * (unitDirection.Y + 1.0);
    return white.MulScalar(1.0 - t).Add(blue.MulScalar(t));
}

}  // namespace

calc::Vec3 RayColor(const emitters::Ray& r, const canvas::Intersectable& world, std::int64_t maxDepth) {
    // A loop rather than recursion: the path's whole state is the current ray and the
    // product of the attenuations so far.
    emitters::Ray curRay = r;
    calc::Vec3 curAttenuation{1, 1, 1};
    for (std::int64_t depth = 0; depth < maxDepth; ++depth) {
        common::HitRecord rec;
        if (!world.Hit(curRay, hitTMin, hitTMax, rec)) {
            return curAttenuation.Mul(SkyColor(curRay));
        }
        // An object without a material has nothing to scatter with: treat it as absorbing.
        if (rec.Material == nullptr) {
            return {};
        }
        calc::Vec3 attenuation;
        emitters::Ray scattered;
        if (!rec.Material->Scatter(curRay, rec, attenuation, scattered)) {
            return {};
        }
        curAttenuation = curAttenuation.Mul(attenuation);
        curRay = scattered;
    }
    // Still bouncing after maxDepth tests: no light reaches the eye.
    return {};
}

}  // namespace renderer
