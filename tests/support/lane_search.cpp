// SPDX-License-Identifier: Apache-2.0
#include "simd/variants.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/lane_search.h"

#undef HWY_TARGET_INCLUDE
// Must name this file, as foreach_target.h includes it once more for each further target.
#define HWY_TARGET_INCLUDE "tests/support/lane_search.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "search/nearest-inl.h"

HWY_BEFORE_NAMESPACE();
namespace testsupport {
namespace HWY_NAMESPACE {
namespace {

using namespace search::HWY_NAMESPACE;

// Answers the rays in groups of one vector, each with a single FindNearest call. `hit`, `root` and
// `index` must each have room for `count` entries.
void NearestOfLanes(const search::SphereHierarchy& spheres, const emitters::Ray* rays, int count, double tMin,
                    double tMax, bool* hit, double* root, std::int64_t* index) {
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int start = 0; start < count; start += lanes) {
        // The last group may be short: 5 rays in 4 lanes give groups of 4 and 1.
        const int here = std::min(count - start, lanes);
        // Lanes past the last ray hold a plain ray that nothing tests.
        HWY_ALIGN double values[6][maxLanes] = {};
        for (int k = 0; k < lanes; ++k) {
            // The filler avoids reading past `rays`, and its direction is not zero, so its squared
            // length is 3.
            const emitters::Ray ray = k < here ? rays[start + k] : emitters::Ray{{0, 0, 0}, {1, 1, 1}};
            const double components[6] = {ray.Origin.X,    ray.Origin.Y,    ray.Origin.Z,
                                          ray.Direction.X, ray.Direction.Y, ray.Direction.Z};
            for (int c = 0; c < 6; ++c) {
                values[c][k] = components[c];
            }
        }
        const Vec3Lanes origin{hn::Load(d, values[0]), hn::Load(d, values[1]), hn::Load(d, values[2])};
        const Vec3Lanes direction{hn::Load(d, values[3]), hn::Load(d, values[4]), hn::Load(d, values[5])};
        // The search starts with tMax as the nearest root so far and no lane hit, so index 0 means
        // nothing until the lane's Hit is set.
        Nearest nearest{Splat(tMax), hn::Zero(di), NoLanes()};
        // The FirstN mask keeps the filler lanes out of the search: with one ray left, only lane 0
        // takes part.
        FindNearest(spheres, origin, direction, LengthSquared(direction), hn::FirstN(d, static_cast<std::size_t>(here)),
                    tMin, tMax, nearest);
        HWY_ALIGN double t[maxLanes];
        HWY_ALIGN std::int64_t found[maxLanes];
        hn::Store(nearest.T, d, t);
        hn::Store(nearest.Index, di, found);
        // Packs the mask into an integer, lane k in bit k, so the scalar loop below can read it.
        const unsigned hits = LaneBits(nearest.Hit);
        // Stops at `here`, not `lanes`, so a short last group writes nothing past the callers'
        // arrays.
        for (int k = 0; k < here; ++k) {
            hit[start + k] = (hits >> k & 1) != 0;
            root[start + k] = t[k];
            index[start + k] = found[k];
        }
    }
}

}  // namespace

// This variant, as the list of compiled variants gives it.
LaneSearchVariant LaneSearchOf() {
    // The lane count and function pointer come from the target being compiled, so each pass
    // describes its own variant.
    return simd::VariantOf(HWY_TARGET, static_cast<std::int64_t>(hn::Lanes(d)), LaneSearch{&NearestOfLanes});
}

}  // namespace HWY_NAMESPACE
}  // namespace testsupport
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace testsupport {

// The table holds functions, not variants: each one runs in its own target's namespace, where the
// lane count is known. The fallback goes in separately, which lets it be placed last.
std::vector<LaneSearchVariant> LaneSearchVariants() {
    LaneSearchVariant (*const table[])() = {HWY_CHOOSE_TARGET_LIST(LaneSearchOf)};
    return simd::CompiledVariants(table, HWY_CHOOSE_FALLBACK(LaneSearchOf));
}

}  // namespace testsupport
#endif
