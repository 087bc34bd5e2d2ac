// SPDX-License-Identifier: Apache-2.0
// The nearest sphere of a ray, as the in-order list finds it, by one sequence written twice
// side by side: for one ray (the scalar engine, through SphereHierarchy::Nearest) and for the
// rays of all lanes at once (the lane engine). Either way: the direct spheres in list order,
// a NaN root among them or a ray the boxes cannot take sending the ray through the whole list
// in order, else the boxes.
//
// The sequence of one ray is plain code (sphere_hierarchy.cpp includes it); that of the
// lanes is compiled once per instruction set by the lane engine, which includes this header
// again after Highway's: hence its guard that flips with each pass, and nothing of it before
// Highway's headers are in.
#ifndef SEARCH_NEAREST_ONE_RAY_
#define SEARCH_NEAREST_ONE_RAY_

#include <cstddef>
#include <cstdint>

#include "calc/number.h"
#include "emitters/ray.h"
#include "objects/sphere.h"
#include "search/hierarchy_layout.h"
#include "search/sphere_hierarchy.h"

namespace search {

// The nearest hit of one ray within [tMin, tMax], through `search`, a variant of the walk of
// one ray: true, with the root and the sphere's index, when a sphere is hit.
inline bool NearestOfRay(const SphereHierarchy& spheres, SphereHierarchy::Search search, const emitters::Ray& ray,
                         double tMin, double tMax, double& root, std::int64_t& index) {
    if (!spheres.HasBoxes() || !SphereHierarchy::TakesRay(ray, tMin, tMax)) {
        return spheres.InOrder(ray, tMin, tMax, root, index);
    }
    double best = tMax;
    std::int64_t bestIndex = -1;
    for (std::int64_t i : spheres.Direct()) {
        const auto at = static_cast<std::size_t>(i);
        double candidate;
        if (objects::SphereRoot(ray, {spheres.CenterX[at], spheres.CenterY[at], spheres.CenterZ[at]},
                                spheres.RadiusSquared[at], tMin, best, candidate)) {
            // An accepted NaN root makes the list's answer depend on the order of the spheres.
            if (candidate != candidate) {
                return spheres.InOrder(ray, tMin, tMax, root, index);
            }
            best = candidate;
            bestIndex = i;
        }
    }
    search(spheres, &ray, 1, tMin, &best, &bestIndex);
    if (bestIndex < 0) {
        return false;
    }
    root = best;
    index = bestIndex;
    return true;
}

}  // namespace search

#endif  // SEARCH_NEAREST_ONE_RAY_

#if defined(HWY_NAMESPACE) && (defined(SEARCH_NEAREST_LANES_) == defined(HWY_TARGET_TOGGLE))
#ifdef SEARCH_NEAREST_LANES_
#undef SEARCH_NEAREST_LANES_
#else
#define SEARCH_NEAREST_LANES_
#endif

#include <hwy/highway.h>
#include "search/lane_box_walk-inl.h"
#include "search/lane_handoff-inl.h"
#include "search/lane_rules-inl.h"
#include "search/lane_sphere_tests-inl.h"
#include "simd/number-inl.h"
#include "simd/vec3_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {

using namespace simd::HWY_NAMESPACE;

namespace {

// The nearest hit of every lane in `testing` within [tMin, tMax], as the in-order list finds
// it; `nearest` starts at tMax and no hit.
HWY_INLINE void FindNearest(const SphereHierarchy& spheres, const Vec3Lanes& origin, const Vec3Lanes& direction, V a,
                            M testing, double tMin, double tMax, Nearest& nearest) {
    if (!spheres.HasBoxes()) {
        for (std::int64_t i = 0; i < spheres.Size(); ++i) {
            TestInOrder(spheres, i, origin, direction, a, testing, tMin, nearest);
        }
        return;
    }
    // A NaN root taken from one direct sphere may give way to a number from a later one, so
    // each is looked for as it is taken, not in the bound at the end.
    M tookNaN = NoLanes();
    for (std::int64_t i : spheres.Direct()) {
        TestInOrder(spheres, i, origin, direction, a, testing, tMin, nearest);
        tookNaN = hn::Or(tookNaN, hn::IsNaN(nearest.T));
    }
    // The boxes take the rays TakesRay takes, with no NaN root taken among the direct
    // spheres; the others search the whole list in order.
    const M conditioned = hn::AndNot(tookNaN, TakesRay<LaneMath>(origin.X, origin.Y, origin.Z, direction.X, direction.Y,
                                                                 direction.Z, Splat(tMin), nearest.T));
    const M inOrder = hn::AndNot(conditioned, testing);
    if (!hn::AllFalse(d, inOrder)) {
        nearest.T = hn::IfThenElse(inOrder, Splat(tMax), nearest.T);
        nearest.Hit = hn::AndNot(inOrder, nearest.Hit);
        for (std::int64_t i = 0; i < spheres.Size(); ++i) {
            TestInOrder(spheres, i, origin, direction, a, inOrder, tMin, nearest);
        }
    }
    const M boxed = hn::And(testing, conditioned);
    if (hn::AllFalse(d, boxed)) {
        return;
    }
    // A small world's tree is shallow, and the lanes' rays, from neighbouring pixels or
    // nearby points, soon leave it: one walk for all lanes tests each box and each sphere for
    // all of them at once. In a large world the rays part ways after a bounce and cross many
    // boxes, each of which would cost every lane what any lane needs; there each lane walks
    // on its own.
    if (spheres.Size() <= laneSearchTogetherLargest) {
        SearchBoxesTogether(spheres, origin, direction, a, boxed, tMin, nearest);
    } else {
        SearchBoxesLaneByLane(spheres, origin, direction, a, boxed, tMin, nearest);
    }
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
