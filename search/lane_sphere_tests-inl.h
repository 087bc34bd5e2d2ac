// SPDX-License-Identifier: Apache-2.0
// The lanes' sphere tests: one sphere against the rays of all lanes at once, in list order as
// the in-order list tests it, or out of it with the list's tie rule. Compiled once per
// instruction set, like the searches that include it, hence the guard that flips with each
// pass.
#if defined(SEARCH_LANE_SPHERE_TESTS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SEARCH_LANE_SPHERE_TESTS_INL_H_
#undef SEARCH_LANE_SPHERE_TESTS_INL_H_
#else
#define SEARCH_LANE_SPHERE_TESTS_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>
#include "search/box_hierarchy.h"
#include "search/hierarchy_layout.h"
#include "search/lane_rules-inl.h"
#include "search/sphere_list.h"
#include "simd/number-inl.h"
#include "simd/vec3_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {

using namespace simd::HWY_NAMESPACE;

namespace {

// The nearest hit of every lane's ray, as the in-order list finds it: T and the index of the
// winning sphere, for the lanes in `hit`.
struct Nearest {
    V T;
    VI Index;
    M Hit;
};

// The sphere's root for the lanes in `testing`, by the rules of the sphere's own test
// (sphere_rules-inl.h) within [tMin, tMax]: false when no lane's line meets the sphere, else
// the lanes that meet it, in `meets`.
HWY_INLINE bool LaneRoots(double centerX, double centerY, double centerZ, double radiusSquared, const Vec3Lanes& origin,
                          const Vec3Lanes& direction, V a, M testing, double tMin, V tMax, M& meets,
                          RootChoice<LaneMath>& choice) {
    const SphereQuadratic<LaneMath> quadratic = QuadraticOf<LaneMath>(
        origin, direction, a, Vec3Lanes{Splat(centerX), Splat(centerY), Splat(centerZ)}, Splat(radiusSquared));
    meets = hn::AndNot(quadratic.Misses(), testing);
    if (hn::AllFalse(d, meets)) {
        return false;
    }
    choice = RootOf<LaneMath>(quadratic, a, Splat(tMin), tMax);
    return true;
}

HWY_INLINE void Take(M accepted, V root, std::int64_t i, Nearest& nearest) {
    nearest.T = hn::IfThenElse(accepted, root, nearest.T);
    nearest.Index = hn::IfThenElse(hn::RebindMask(di, accepted), hn::Set(di, i), nearest.Index);
    nearest.Hit = hn::Or(nearest.Hit, accepted);
}

// Sphere i against every lane in `testing`, as the in-order list tests it: the upper bound
// is the nearest root so far, so on equal roots the later sphere wins, and a NaN root is
// taken just as Sphere::Hit takes it.
HWY_INLINE void TestInOrder(const SphereList& spheres, std::int64_t i, const Vec3Lanes& origin,
                            const Vec3Lanes& direction, V a, M testing, double tMin, Nearest& nearest) {
    const auto at = static_cast<std::size_t>(i);
    M meets;
    RootChoice<LaneMath> choice;
    if (LaneRoots(spheres.CenterX[at], spheres.CenterY[at], spheres.CenterZ[at], spheres.RadiusSquared[at], origin,
                  direction, a, testing, tMin, nearest.T, meets, choice)) {
        Take(hn::AndNot(choice.Out, meets), choice.Root, i, nearest);
    }
}

// Sphere `lane` of leaf `leaf` of the hierarchy against the lanes in `testing`, visited out
// of list order: its root kept by the tie rule (Beats). Only for rays without NaN or infinite
// roots.
HWY_INLINE void TestOutOfOrder(const BoxHierarchy& hierarchy, std::size_t leaf, std::size_t lane,
                               const Vec3Lanes& origin, const Vec3Lanes& direction, V a, M testing, double tMin,
                               Nearest& nearest) {
    const std::int64_t i = hierarchy.LeafIndices()[leafWidth * leaf + lane];
    if (i < 0) {
        return;
    }
    const Leaf& block = hierarchy.Leaves()[leaf];
    M meets;
    RootChoice<LaneMath> choice;
    if (!LaneRoots(block.CenterX[lane], block.CenterY[lane], block.CenterZ[lane], block.RadiusSquared[lane], origin,
                   direction, a, testing, tMin, nearest.T, meets, choice)) {
        return;
    }
    // Every sphere is later than none: a lane without a hit so far holds index 0, which
    // sphere 0 does not follow, and it too takes a root equal to the upper bound.
    const M later = hn::Or(hn::Not(nearest.Hit), hn::RebindMask(d, hn::Gt(hn::Set(di, i), nearest.Index)));
    Take(hn::And(hn::AndNot(choice.Out, meets), Beats<LaneMath>(choice.Root, nearest.T, later)), choice.Root, i,
         nearest);
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
