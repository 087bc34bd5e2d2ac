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

#include "search/box_hierarchy.h"
#include "search/hierarchy_layout.h"
#include "search/sphere_list.h"
#include "simd/vec3_lanes-inl.h"
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {

using namespace simd::HWY_NAMESPACE;

namespace {

// A double as a Number of the rules of hierarchy_layout.h: the same in every lane.
constexpr auto asLanes = [](double x) HWY_ATTR { return Splat(x); };

// The nearest hit of every lane's ray, as the in-order list finds it: T and the index of the
// winning sphere, for the lanes in `hit`.
struct Nearest {
    V T;
    VI Index;
    M Hit;
};

// The roots of one sphere for the lanes in `testing`, by the operations of Sphere::Root in
// the same order, for the lanes whose line meets the sphere. The far root is computed for
// every lane, although the sphere's own test computes it only when the near one is out of
// bounds: a ray that meets a sphere here has mostly just left one, so the division is needed
// anyway, and asking first whether any lane needs it cost more than the division it spared
// (about 2 % of the renders of the 3-sphere, default and 477-sphere scenes). False when no
// lane's line meets the sphere.
struct RootLanes {
    M Meets;
    V Near;
    V Far;
};

HWY_INLINE bool Roots(double centerX, double centerY, double centerZ, double radiusSquared, const Vec3Lanes& origin,
                      const Vec3Lanes& direction, V a, M testing, RootLanes& roots) {
    const Vec3Lanes originCenter = Sub(origin, Vec3Lanes{Splat(centerX), Splat(centerY), Splat(centerZ)});
    const V halfB = Dot(originCenter, direction);
    const V c = hn::Sub(LengthSquared(originCenter), Splat(radiusSquared));
    const V discriminant = hn::Sub(hn::Mul(halfB, halfB), hn::Mul(a, c));
    roots.Meets = hn::AndNot(hn::Lt(discriminant, hn::Zero(d)), testing);
    if (hn::AllFalse(d, roots.Meets)) {
        return false;
    }
    const V sqrtDiscriminant = hn::Sqrt(discriminant);
    const V minusHalfB = hn::Neg(halfB);
    roots.Near = hn::Div(hn::Sub(minusHalfB, sqrtDiscriminant), a);
    roots.Far = hn::Div(hn::Add(minusHalfB, sqrtDiscriminant), a);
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
    RootLanes roots;
    if (!Roots(spheres.CenterX[at], spheres.CenterY[at], spheres.CenterZ[at], spheres.RadiusSquared[at], origin,
               direction, a, testing, roots)) {
        return;
    }
    const V lowest = Splat(tMin);
    const M nearOut = hn::Or(hn::Lt(roots.Near, lowest), hn::Gt(roots.Near, nearest.T));
    const M farOut = hn::Or(hn::Lt(roots.Far, lowest), hn::Gt(roots.Far, nearest.T));
    Take(hn::AndNot(hn::And(nearOut, farOut), roots.Meets), hn::IfThenElse(nearOut, roots.Far, roots.Near), i, nearest);
}

// Sphere `lane` of leaf `leaf` of the hierarchy against the lanes in `testing`, visited out
// of list order: the smallest root of the two at least tMin (the near one, else the far one)
// kept by the tie rule (Beats). Only for rays without NaN or infinite roots.
HWY_INLINE void TestOutOfOrder(const BoxHierarchy& hierarchy, std::size_t leaf, std::size_t lane,
                               const Vec3Lanes& origin, const Vec3Lanes& direction, V a, M testing, double tMin,
                               Nearest& nearest) {
    const std::int64_t i = hierarchy.LeafIndices()[leafWidth * leaf + lane];
    if (i < 0) {
        return;
    }
    const Leaf& block = hierarchy.Leaves()[leaf];
    RootLanes roots;
    if (!Roots(block.CenterX[lane], block.CenterY[lane], block.CenterZ[lane], block.RadiusSquared[lane], origin,
               direction, a, testing, roots)) {
        return;
    }
    const V lowest = Splat(tMin);
    const M nearTaken = hn::Ge(roots.Near, lowest);
    const V root = hn::IfThenElse(nearTaken, roots.Near, roots.Far);
    // Every sphere is later than none: a lane without a hit so far holds index 0, which
    // sphere 0 does not follow, and it too takes a root equal to the upper bound.
    const M later = hn::Or(hn::Not(nearest.Hit), hn::RebindMask(d, hn::Gt(hn::Set(di, i), nearest.Index)));
    Take(hn::And(hn::And(roots.Meets, hn::Ge(root, lowest)), Beats(root, nearest.T, later)), root, i, nearest);
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
