// SPDX-License-Identifier: Apache-2.0
// The test of a leaf's spheres against one ray, side by side in vectors: the walk of one ray
// tests every leaf it enters so, and the walk of all lanes the leaves that few of its lanes
// enter, lane by lane. Compiled once per instruction set, like the walks that include it,
// hence the guard that flips with each pass.
#if defined(SEARCH_LEAF_TEST_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SEARCH_LEAF_TEST_INL_H_
#undef SEARCH_LEAF_TEST_INL_H_
#else
#define SEARCH_LEAF_TEST_INL_H_
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>
#include "calc/number.h"
#include "search/hierarchy_layout.h"
#include "search/lane_rules-inl.h"
#include "simd/number-inl.h"
#include "simd/vec3_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {
namespace {

// The spheres of one leaf against the ray, side by side, by the rules of the sphere's own
// test (sphere_rules-inl.h) within [tMin, best]; a root replaces the best when smaller, or
// equal and of a later sphere (Beats).
HWY_INLINE void TestLeaf(const Leaf& leaf, const std::int32_t* indices, const double origin[3],
                         const double direction[3], double a, double tMin, double& best, std::int64_t& bestIndex) {
    using simd::HWY_NAMESPACE::LaneMath;
    using simd::HWY_NAMESPACE::Vec3Lanes;
    namespace hn = hwy::HWY_NAMESPACE;
    constexpr simd::HWY_NAMESPACE::D dd;  // all eight in one vector of 512 bits
    static_assert(leafWidth % hn::MaxLanes(dd) == 0);
    const Vec3Lanes rayOrigin{hn::Set(dd, origin[0]), hn::Set(dd, origin[1]), hn::Set(dd, origin[2])};
    const Vec3Lanes rayDirection{hn::Set(dd, direction[0]), hn::Set(dd, direction[1]), hn::Set(dd, direction[2])};
    const auto va = hn::Set(dd, a);
    const auto vMin = hn::Set(dd, tMin);
    for (std::size_t offset = 0; offset < leafWidth; offset += hn::Lanes(dd)) {
        const Vec3Lanes center{hn::Load(dd, leaf.CenterX + offset), hn::Load(dd, leaf.CenterY + offset),
                               hn::Load(dd, leaf.CenterZ + offset)};
        const SphereQuadratic<LaneMath> quadratic =
            QuadraticOf<LaneMath>(rayOrigin, rayDirection, va, center, hn::Load(dd, leaf.RadiusSquared + offset));
        const auto meets = hn::Not(quadratic.Misses());
        if (hn::AllFalse(dd, meets)) {
            continue;
        }
        const RootChoice<LaneMath> choice = RootOf<LaneMath>(quadratic, va, vMin, hn::Set(dd, best));
        const auto accepted = hn::AndNot(choice.Out, meets);
        if (hn::AllFalse(dd, accepted)) {
            continue;
        }
        HWY_ALIGN double roots[leafWidth];
        hn::Store(choice.Root, dd, roots);
        std::uint8_t bits[8] = {0};
        hn::StoreMaskBits(dd, accepted, bits);
        for (unsigned rest = bits[0]; rest != 0; rest &= rest - 1) {
            const int lane = std::countr_zero(rest);
            const double candidate = roots[lane];
            const std::int64_t index = indices[offset + static_cast<std::size_t>(lane)];
            if (Beats<calc::DoubleMath>(candidate, best, index > bestIndex)) {
                best = candidate;
                bestIndex = index;
            }
        }
    }
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
