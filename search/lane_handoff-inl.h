// SPDX-License-Identifier: Apache-2.0
// The lanes' searches that go lane by lane: the lanes taken apart into one ray each, handed to
// a search of one ray (a leaf's test, or the walk of one ray through the whole hierarchy),
// and put back. Compiled once per instruction set, like the searches that include it, hence
// the guard that flips with each pass.
#if defined(SEARCH_LANE_HANDOFF_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SEARCH_LANE_HANDOFF_INL_H_
#undef SEARCH_LANE_HANDOFF_INL_H_
#else
#define SEARCH_LANE_HANDOFF_INL_H_
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>
#include "emitters/ray.h"
#include "search/box_hierarchy.h"
#include "search/hierarchy_layout.h"
#include "search/lane_sphere_tests-inl.h"
#include "search/leaf_test-inl.h"
#include "search/sphere_hierarchy.h"
#include "simd/vec3_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {

using namespace simd::HWY_NAMESPACE;

namespace {

// The lanes taken apart, one value per lane in arrays, and put back: each lane's ray (its
// origin, its direction and the direction's squared length, taken once) and its nearest hit
// so far (taken apart and put back around each search of single rays). A lane without a hit
// holds index -1 apart, which every sphere follows, and 0 in the vectors (see PutNearest).
struct LanesApart {
    HWY_ALIGN double Origin[3][maxLanes];
    HWY_ALIGN double Direction[3][maxLanes];
    HWY_ALIGN double A[maxLanes];
    HWY_ALIGN double T[maxLanes];
    HWY_ALIGN std::int64_t Index[maxLanes];

    LanesApart(const Vec3Lanes& origin, const Vec3Lanes& direction, V a) {
        hn::Store(origin.X, d, Origin[0]);
        hn::Store(origin.Y, d, Origin[1]);
        hn::Store(origin.Z, d, Origin[2]);
        hn::Store(direction.X, d, Direction[0]);
        hn::Store(direction.Y, d, Direction[1]);
        hn::Store(direction.Z, d, Direction[2]);
        hn::Store(a, d, A);
    }

    emitters::Ray RayOf(std::size_t k) const {
        return {{Origin[0][k], Origin[1][k], Origin[2][k]}, {Direction[0][k], Direction[1][k], Direction[2][k]}};
    }

    void TakeNearest(const Nearest& nearest) {
        hn::Store(nearest.T, d, T);
        hn::Store(hn::IfThenElse(hn::RebindMask(di, nearest.Hit), nearest.Index, hn::Set(di, -1)), di, Index);
    }

    // Lanes without a hit keep index 0, a sphere that exists: the record's gathers read every
    // lane.
    void PutNearest(Nearest& nearest) const {
        const VI found = hn::Load(di, Index);
        nearest.T = hn::Load(d, T);
        nearest.Hit = hn::RebindMask(d, hn::Gt(found, hn::Set(di, -1)));
        nearest.Index = hn::IfThenElseZero(hn::RebindMask(di, nearest.Hit), found);
    }
};

// The spheres of leaf `leaf` for each lane in `lanes` on its own, side by side (TestLeaf), by
// the same operations and tie rule as TestOutOfOrder.
HWY_INLINE void TestLeafLaneByLane(const BoxHierarchy& hierarchy, std::size_t leaf, unsigned lanes, LanesApart& apart,
                                   double tMin, Nearest& nearest) {
    apart.TakeNearest(nearest);
    for (unsigned rest = lanes; rest != 0; rest &= rest - 1) {
        const int k = std::countr_zero(rest);
        const double origin[3] = {apart.Origin[0][k], apart.Origin[1][k], apart.Origin[2][k]};
        const double direction[3] = {apart.Direction[0][k], apart.Direction[1][k], apart.Direction[2][k]};
        TestLeaf(hierarchy.Leaves()[leaf], hierarchy.LeafIndices() + leafWidth * leaf, origin, direction, apart.A[k],
                 tMin, apart.T[k], apart.Index[k]);
    }
    apart.PutNearest(nearest);
}

// The hierarchy's boxes, searched by each lane in `testing` on its own, handed to the walk
// of one ray: a lane's ray walks the tree nearest box first and stops beyond its own nearest
// hit, whatever the other lanes need. After a bounce the lanes' rays scatter, and a walk by
// all lanes together would pay for every box any of them enters.
HWY_INLINE void SearchBoxesLaneByLane(const SphereHierarchy& spheres, const Vec3Lanes& origin,
                                      const Vec3Lanes& direction, V a, M testing, double tMin, Nearest& nearest) {
    LanesApart apart(origin, direction, a);
    apart.TakeNearest(nearest);
    emitters::Ray rays[maxLanes];
    double best[maxLanes];
    std::int64_t bestIndex[maxLanes];
    std::size_t lanes[maxLanes];
    int count = 0;
    const unsigned bits = LaneBits(testing);
    for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
        if ((bits >> k & 1) != 0) {
            rays[count] = apart.RayOf(k);
            best[count] = apart.T[k];
            bestIndex[count] = apart.Index[k];
            lanes[count++] = k;
        }
    }
    spheres.SearchBoxes(rays, count, tMin, best, bestIndex);
    for (int k = 0; k < count; ++k) {
        apart.T[lanes[k]] = best[k];
        apart.Index[lanes[k]] = bestIndex[k];
    }
    apart.PutNearest(nearest);
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
