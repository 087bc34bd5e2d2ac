// SPDX-License-Identifier: Apache-2.0
// The nearest sphere of every lane's ray: the roots of Sphere::Root lane by lane, the
// in-order list for the worlds and rays that need it, and the wide sphere hierarchy walked
// by all lanes together or handed to the walk of one ray for each lane on its own. Every
// search reports what the in-order list reports, bit for bit.
// Compiled once per instruction set: included by the lane engine under Highway's
// foreach_target, hence the guard that flips with each pass.
#if defined(SEARCH_LANE_WALK_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SEARCH_LANE_WALK_INL_H_
#undef SEARCH_LANE_WALK_INL_H_
#else
#define SEARCH_LANE_WALK_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <limits>

#include "search/hierarchy_layout.h"
#include "search/sphere_hierarchy.h"
#include "simd/vec3_lanes-inl.h"
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {

using namespace simd::HWY_NAMESPACE;

namespace {

// Each lane's ray is handed to the walk of one ray in a large world: all lanes at once.
static_assert(maxLanes <= SphereHierarchy::mostRays);

// A double as a Number of the rules of hierarchy_layout.h: the same in every lane.
constexpr auto asNumber = [](double x) HWY_ATTR { return Splat(x); };

// The nearest hit of every lane's ray, as the in-order list finds it: T and the index of the
// winning sphere, for the lanes in `hit`.
struct Nearest {
    V T;
    VI Index;
    M Hit;
};

// The two roots of one sphere for the lanes in `testing`, by the operations of
// Sphere::Root in the same order. False when no lane's line meets the sphere.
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
HWY_INLINE void TestInOrder(const SphereHierarchy& spheres, std::int64_t i, const Vec3Lanes& origin,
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
HWY_INLINE void TestOutOfOrder(const SphereHierarchy& spheres, std::size_t leaf, std::size_t lane,
                               const Vec3Lanes& origin, const Vec3Lanes& direction, V a, M testing, double tMin,
                               Nearest& nearest) {
    const std::int64_t i = spheres.LeafIndices()[leafWidth * leaf + lane];
    if (i < 0) {
        return;
    }
    const Leaf& block = spheres.Leaves()[leaf];
    RootLanes roots;
    if (!Roots(block.CenterX[lane], block.CenterY[lane], block.CenterZ[lane], block.RadiusSquared[lane], origin,
               direction, a, testing, roots)) {
        return;
    }
    const V lowest = Splat(tMin);
    const V root = hn::IfThenElse(hn::Ge(roots.Near, lowest), roots.Near, roots.Far);
    const M later = hn::RebindMask(d, hn::Gt(hn::Set(di, i), nearest.Index));
    Take(hn::And(hn::And(roots.Meets, hn::Ge(root, lowest)), Beats(root, nearest.T, later)), root, i, nearest);
}

// The hierarchy's boxes, searched by all lanes in `testing` together: a box is opened when
// any of them may find a root in it no farther than its nearest so far, each sphere tested
// for all lanes at once. The boxes are those of the search by one ray, tested here in double
// precision and padded per lane as that search pads them, so no root the list would take is
// missed.
HWY_INLINE void SearchBoxesTogether(const SphereHierarchy& spheres, const Vec3Lanes& origin,
                                    const Vec3Lanes& direction, V a, M testing, double tMin, Nearest& nearest) {
    const V padding = BoxPadding(origin.X, origin.Y, origin.Z, spheres.Extent(), asNumber);
    const V one = Splat(1);
    const V o[3] = {origin.X, origin.Y, origin.Z};
    const V inverse[3] = {hn::Div(one, direction.X), hn::Div(one, direction.Y), hn::Div(one, direction.Z)};
    const V lowest = Splat(tMin);
    // Lanes that do not enter a box count as entering at the farthest.
    const V farthest = Splat(std::numeric_limits<double>::infinity());

    struct Pending {
        std::int32_t Child;
        double Entry;
    };
    Pending stack[stackSize];
    int top = 0;
    stack[top++] = {0, tMin};
    const Node* nodes = spheres.Nodes();
    while (top > 0) {
        const Pending pending = stack[--top];
        if (pending.Child < 0) {
            const auto leaf = static_cast<std::size_t>(~pending.Child);
            for (std::size_t lane = 0; lane < leafWidth; ++lane) {
                TestOutOfOrder(spheres, leaf, lane, origin, direction, a, testing, tMin, nearest);
            }
            continue;
        }
        const Node& node = nodes[pending.Child];
        // All children's boxes first, without a branch, so that their tests overlap.
        int count = 0;
        while (count < nodeWidth && node.Bounds[0][count] <= node.Bounds[3][count]) {
            ++count;
        }
        HWY_ALIGN double entries[nodeWidth][maxLanes];
        unsigned entering[nodeWidth];
        for (int child = 0; child < count; ++child) {
            V entry = lowest;
            V exit = nearest.T;
            for (int axis = 0; axis < 3; ++axis) {
                const V low = hn::Mul(hn::Sub(hn::Sub(Splat(node.Bounds[axis][child]), padding), o[axis]), inverse[axis]);
                const V high =
                    hn::Mul(hn::Sub(hn::Add(Splat(node.Bounds[axis + 3][child]), padding), o[axis]), inverse[axis]);
                entry = hn::Max(entry, hn::Min(low, high));
                exit = hn::Min(exit, hn::Max(low, high));
            }
            hn::Store(hn::IfThenElse(hn::Le(entry, exit), entry, farthest), d, entries[child]);
            entering[child] = LaneBits(hn::And(testing, hn::Le(entry, exit)));
        }
        const int first = top;
        for (int child = 0; child < count; ++child) {
            if (entering[child] == 0) {
                continue;
            }
            // Nearest first, by the nearest entry of any lane: it may shrink their bounds.
            const Pending entered{node.Child[child], hn::GetLane(hn::MinOfLanes(d, hn::Load(d, entries[child])))};
            PushNearestFirst(stack, first, top, entered);
        }
    }
}

// The hierarchy's boxes, searched by each lane in `testing` on its own, handed to the walk
// of one ray: a lane's ray walks the tree nearest box first and stops beyond its own nearest
// hit, whatever the other lanes need. After a bounce the lanes' rays scatter, and a walk by
// all lanes together would pay for every box any of them enters. The lanes' walks take
// turns, so that one lane's wait for memory is another's work.
HWY_INLINE void SearchBoxesLaneByLane(const SphereHierarchy& spheres, const Vec3Lanes& origin,
                                      const Vec3Lanes& direction, M testing, double tMin, Nearest& nearest) {
    HWY_ALIGN double originX[maxLanes];
    HWY_ALIGN double originY[maxLanes];
    HWY_ALIGN double originZ[maxLanes];
    HWY_ALIGN double directionX[maxLanes];
    HWY_ALIGN double directionY[maxLanes];
    HWY_ALIGN double directionZ[maxLanes];
    HWY_ALIGN double t[maxLanes];
    HWY_ALIGN std::int64_t index[maxLanes];
    hn::Store(origin.X, d, originX);
    hn::Store(origin.Y, d, originY);
    hn::Store(origin.Z, d, originZ);
    hn::Store(direction.X, d, directionX);
    hn::Store(direction.Y, d, directionY);
    hn::Store(direction.Z, d, directionZ);
    hn::Store(nearest.T, d, t);
    // -1 for the lanes without a hit so far.
    hn::Store(hn::IfThenElse(hn::RebindMask(di, nearest.Hit), nearest.Index, hn::Set(di, -1)), di, index);
    emitters::Ray rays[maxLanes];
    double best[maxLanes];
    std::int64_t bestIndex[maxLanes];
    std::size_t lanes[maxLanes];
    int count = 0;
    const unsigned bits = LaneBits(testing);
    for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
        if ((bits >> k & 1) != 0) {
            rays[count] = {{originX[k], originY[k], originZ[k]}, {directionX[k], directionY[k], directionZ[k]}};
            best[count] = t[k];
            bestIndex[count] = index[k];
            lanes[count++] = k;
        }
    }
    spheres.SearchBoxes(rays, count, tMin, best, bestIndex);
    for (int k = 0; k < count; ++k) {
        t[lanes[k]] = best[k];
        index[lanes[k]] = bestIndex[k];
    }
    const VI found = hn::Load(di, index);
    nearest.T = hn::Load(d, t);
    nearest.Hit = hn::Or(nearest.Hit, hn::RebindMask(d, hn::Gt(found, hn::Set(di, -1))));
    // Lanes without a hit keep index 0, a sphere that exists: the record's gathers read
    // every lane.
    nearest.Index = hn::IfThenElseZero(hn::RebindMask(di, nearest.Hit), found);
}

// The nearest hit of every lane in `testing` within [tMin, tMax], as the in-order list finds
// it; `nearest` starts at tMax and no hit.
HWY_INLINE void FindNearest(const SphereHierarchy& spheres, const Vec3Lanes& origin, const Vec3Lanes& direction,
                            V a, M testing, double tMin, double tMax, Nearest& nearest) {
    if (!spheres.HasBoxes()) {
        for (std::int64_t i = 0; i < spheres.Size(); ++i) {
            TestInOrder(spheres, i, origin, direction, a, testing, tMin, nearest);
        }
        return;
    }
    for (std::int64_t i : spheres.Direct()) {
        TestInOrder(spheres, i, origin, direction, a, testing, tMin, nearest);
    }
    // The boxes take the rays TakesRay takes, with no NaN root taken among the direct spheres
    // (the bound so far is a number); the others search the whole list in order.
    const M conditioned =
        TakesRay(origin.X, origin.Y, origin.Z, direction.X, direction.Y, direction.Z, Splat(tMin), nearest.T, asNumber);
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
        SearchBoxesLaneByLane(spheres, origin, direction, boxed, tMin, nearest);
    }
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
