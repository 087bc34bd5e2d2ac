// SPDX-License-Identifier: Apache-2.0
#include "renderer/renderer.h"

#include "calc/number.h"
#include "renderer/path_constants.h"

namespace renderer {

namespace rules {
#include "renderer/sky_rules-inl.h"
}  // namespace rules

namespace {

calc::Vec3 SkyColor(const emitters::Ray& ray) { return rules::SkyOf<calc::DoubleMath>(ray.Direction.Normalize().Y); }

}  // namespace

// Mirrored in lane_engine.cpp (BandTracer::TraceSegment, a step of every lane's path);
// the frames of tests/renderer/lane_engine_test.cpp hold the pair.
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
