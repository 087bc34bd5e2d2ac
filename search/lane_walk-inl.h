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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "search/hierarchy_layout.h"
#include "search/leaf_test-inl.h"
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
    const M nearTaken = hn::Ge(roots.Near, lowest);
    const V root = hn::IfThenElse(nearTaken, roots.Near, roots.Far);
    // Every sphere is later than none: a lane without a hit so far holds index 0, which
    // sphere 0 does not follow, and it too takes a root equal to the upper bound.
    const M later = hn::Or(hn::Not(nearest.Hit), hn::RebindMask(d, hn::Gt(hn::Set(di, i), nearest.Index)));
    Take(hn::And(hn::And(roots.Meets, hn::Ge(root, lowest)), Beats(root, nearest.T, later)), root, i, nearest);
}

// The lanes' values in single precision, one per lane as in the vectors of doubles: a
// node's child boxes are tested for all lanes at once in single precision, in vectors half
// as wide as those of doubles.
using DF = hn::Rebind<float, D>;
using VF = hn::Vec<DF>;
constexpr DF df;

// A single precision number at least x in each lane: x raised by more than half a float's
// step, then rounded to nearest. Not the nearest such float (FloatAbove), which one vector
// operation cannot give, but near enough to prune as well. Infinite where x is beyond single
// precision; NaN for -infinity, a bound no root can meet, where the boxes then prune less.
HWY_INLINE VF FloatsAbove(V x) {
    return hn::DemoteTo(df, hn::Add(hn::Add(x, hn::Mul(hn::Abs(x), Splat(0x1p-20))), Splat(0x1p-140)));
}

// Two children's boxes tested at once, each in its half of a vector twice as wide, where the
// target has such vectors: the box tests are a good part of a small world's search.
#if HWY_TARGET == HWY_SCALAR
using DT = DF;
#else
using DT = hn::Twice<DF>;
#endif
using VT = hn::Vec<DT>;
constexpr DT dt;

// The lanes' values twice over, for the tests of two children at once.
HWY_INLINE VT Twice(VF lanes) {
#if HWY_TARGET == HWY_SCALAR
    return lanes;
#else
    return hn::Combine(dt, lanes, lanes);
#endif
}

// A bound of the child `first` in the low half, of the next child in the high half.
HWY_INLINE VT BoundPair(const float* row, int first) {
#if HWY_TARGET == HWY_SCALAR
    return hn::Set(dt, row[first]);
#else
    return hn::Combine(dt, hn::Set(df, row[first + 1]), hn::Set(df, row[first]));
#endif
}

// Each lane's nearest hit apart, for the searches that take the lanes one by one: its root
// and its sphere's index, -1 for the lanes without a hit so far, which any sphere follows.
struct NearestByLane {
    HWY_ALIGN double T[maxLanes];
    HWY_ALIGN std::int64_t Index[maxLanes];

    explicit NearestByLane(const Nearest& nearest) {
        hn::Store(nearest.T, d, T);
        hn::Store(hn::IfThenElse(hn::RebindMask(di, nearest.Hit), nearest.Index, hn::Set(di, -1)), di, Index);
    }

    // Back into the vectors. Lanes without a hit keep index 0, a sphere that exists: the
    // record's gathers read every lane.
    void Into(Nearest& nearest) const {
        const VI found = hn::Load(di, Index);
        nearest.T = hn::Load(d, T);
        nearest.Hit = hn::RebindMask(d, hn::Gt(found, hn::Set(di, -1)));
        nearest.Index = hn::IfThenElseZero(hn::RebindMask(di, nearest.Hit), found);
    }
};

// The spheres of leaf `leaf` for each lane in `lanes` on its own, side by side (TestLeaf), by
// the same operations and tie rule as TestOutOfOrder: `rayValues` holds each lane's origin,
// direction and squared length of the direction.
HWY_INLINE void TestLeafLaneByLane(const SphereHierarchy& spheres, std::size_t leaf, unsigned lanes,
                                   const double rayValues[7][maxLanes], double tMin, Nearest& nearest) {
    NearestByLane byLane(nearest);
    for (unsigned rest = lanes; rest != 0; rest &= rest - 1) {
        const int k = std::countr_zero(rest);
        const double origin[3] = {rayValues[0][k], rayValues[1][k], rayValues[2][k]};
        const double direction[3] = {rayValues[3][k], rayValues[4][k], rayValues[5][k]};
        TestLeaf(spheres.Leaves()[leaf], spheres.LeafIndices() + leafWidth * leaf, origin, direction, rayValues[6][k],
                 tMin, byLane.T[k], byLane.Index[k]);
    }
    byLane.Into(nearest);
}

// The hierarchy's boxes, searched by all lanes in `testing` together: a box is opened when
// any of them may find a root in it no farther than its nearest so far, each sphere tested
// for all lanes at once. Each lane tests the boxes by the operations of the walk of one ray,
// in single precision and with the same padding, so no root the list would take is missed;
// the upper bound of each lane, its nearest root so far, is rounded up to single precision
// (FloatsAbove) once per node.
HWY_INLINE void SearchBoxesTogether(const SphereHierarchy& spheres, const Vec3Lanes& origin,
                                    const Vec3Lanes& direction, V a, M testing, double tMin, Nearest& nearest) {
    const V padding = BoxPadding(origin.X, origin.Y, origin.Z, spheres.Extent(), asNumber);
    const V one = Splat(1);
    const V o[3] = {origin.X, origin.Y, origin.Z};
    const V d3[3] = {direction.X, direction.Y, direction.Z};
    // Low bounds are pushed out by the padding towards -infinity, high ones towards
    // +infinity, whichever of them the ray enters by: (low - (o + padding)) / d and
    // (high - (o - padding)) / d.
    VT lowOrigin[3];
    VT highOrigin[3];
    VT inverse[3];
    for (int axis = 0; axis < 3; ++axis) {
        lowOrigin[axis] = Twice(hn::DemoteTo(df, hn::Add(o[axis], padding)));
        highOrigin[axis] = Twice(hn::DemoteTo(df, hn::Sub(o[axis], padding)));
        inverse[axis] = Twice(hn::DemoteTo(df, hn::Div(one, d3[axis])));
    }
    const VT lowest = hn::Set(dt, FloatBelow(tMin));
    // Lanes that do not enter a box count as entering at the farthest.
    const VT farthest = hn::Set(dt, std::numeric_limits<float>::infinity());
    const std::size_t lanes = hn::Lanes(df);
    const std::size_t childrenPerTest = hn::Lanes(dt) / lanes;
    const unsigned laneMask = (1u << lanes) - 1;
    const unsigned testingBits = LaneBits(testing);
    // Each lane's ray apart, for the leaves that few lanes enter: there each of them tests the
    // leaf's spheres side by side, rather than every sphere being tested for all lanes.
    const int fewLanes = static_cast<int>(hn::Lanes(d) / 2);
    HWY_ALIGN double rayValues[7][maxLanes];
    const V values[7] = {origin.X, origin.Y, origin.Z, direction.X, direction.Y, direction.Z, a};
    for (int value = 0; value < 7; ++value) {
        hn::Store(values[value], d, rayValues[value]);
    }

    // A pending child with the lanes that entered its box: only they may find a root in it.
    struct Pending {
        std::int32_t Child;
        float Entry;
        unsigned Lanes;
    };
    Pending stack[stackSize];
    int top = 0;
    stack[top++] = {0, FloatBelow(tMin), testingBits};
    const Node* nodes = spheres.Nodes();
    while (top > 0) {
        const Pending pending = stack[--top];
        if (pending.Child < 0) {
            const auto leaf = static_cast<std::size_t>(~pending.Child);
            if (std::popcount(pending.Lanes) <= fewLanes) {
                TestLeafLaneByLane(spheres, leaf, pending.Lanes, rayValues, tMin, nearest);
                continue;
            }
            const std::uint8_t enteredBits[8] = {static_cast<std::uint8_t>(pending.Lanes)};
            const M entered = hn::LoadMaskBits(d, enteredBits);
            for (std::size_t lane = 0; lane < leafWidth; ++lane) {
                TestOutOfOrder(spheres, leaf, lane, origin, direction, a, entered, tMin, nearest);
            }
            continue;
        }
        const Node& node = nodes[pending.Child];
        // All children's boxes first, without a branch, so that their tests overlap.
        int count = 0;
        while (count < nodeWidth && node.Bounds[0][count] <= node.Bounds[3][count]) {
            ++count;
        }
        const VT bound = Twice(FloatsAbove(nearest.T));
        // Child k's entries from k * lanes on. With an odd count the last test takes an unused
        // lane too, whose result is not looked at.
        HWY_ALIGN float entries[(nodeWidth + 1) * maxLanes];
        unsigned entering[nodeWidth + 1];
        for (int child = 0; child < count; child += static_cast<int>(childrenPerTest)) {
            VT entry = lowest;
            VT exit = bound;
            for (int axis = 0; axis < 3; ++axis) {
                const VT low = hn::Mul(hn::Sub(BoundPair(node.Bounds[axis], child), lowOrigin[axis]), inverse[axis]);
                const VT high =
                    hn::Mul(hn::Sub(BoundPair(node.Bounds[axis + 3], child), highOrigin[axis]), inverse[axis]);
                entry = hn::Max(entry, hn::Min(low, high));
                exit = hn::Min(exit, hn::Max(low, high));
            }
            const auto enters = hn::Le(entry, exit);
            hn::Store(hn::IfThenElse(enters, entry, farthest), dt, entries + static_cast<std::size_t>(child) * lanes);
            std::uint8_t bits[8] = {0};
            hn::StoreMaskBits(dt, enters, bits);
            const unsigned both = bits[0] | static_cast<unsigned>(bits[1]) << 8;
            entering[child] = both & laneMask & pending.Lanes;
            entering[child + 1] = (both >> lanes) & laneMask & pending.Lanes;
        }
        const int first = top;
        for (int child = 0; child < count; ++child) {
            if (entering[child] == 0) {
                continue;
            }
            // Nearest first, by the nearest entry of any lane: it may shrink their bounds.
            // Lanes outside `testing` may have entered; their entries only order the pushes.
            const VF childEntries = hn::Load(df, entries + static_cast<std::size_t>(child) * lanes);
            const Pending entered{node.Child[child], hn::GetLane(hn::MinOfLanes(df, childEntries)), entering[child]};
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
    hn::Store(origin.X, d, originX);
    hn::Store(origin.Y, d, originY);
    hn::Store(origin.Z, d, originZ);
    hn::Store(direction.X, d, directionX);
    hn::Store(direction.Y, d, directionY);
    hn::Store(direction.Z, d, directionZ);
    NearestByLane byLane(nearest);
    emitters::Ray rays[maxLanes];
    double best[maxLanes];
    std::int64_t bestIndex[maxLanes];
    std::size_t lanes[maxLanes];
    int count = 0;
    const unsigned bits = LaneBits(testing);
    for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
        if ((bits >> k & 1) != 0) {
            rays[count] = {{originX[k], originY[k], originZ[k]}, {directionX[k], directionY[k], directionZ[k]}};
            best[count] = byLane.T[k];
            bestIndex[count] = byLane.Index[k];
            lanes[count++] = k;
        }
    }
    spheres.SearchBoxes(rays, count, tMin, best, bestIndex);
    for (int k = 0; k < count; ++k) {
        byLane.T[lanes[k]] = best[k];
        byLane.Index[lanes[k]] = bestIndex[k];
    }
    byLane.Into(nearest);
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
    // A NaN root taken from one direct sphere may give way to a number from a later one, so
    // each is looked for as it is taken, not in the bound at the end.
    M tookNaN = NoLanes();
    for (std::int64_t i : spheres.Direct()) {
        TestInOrder(spheres, i, origin, direction, a, testing, tMin, nearest);
        tookNaN = hn::Or(tookNaN, hn::IsNaN(nearest.T));
    }
    // The boxes take the rays TakesRay takes, with no NaN root taken among the direct
    // spheres; the others search the whole list in order.
    const M conditioned = hn::AndNot(
        tookNaN,
        TakesRay(origin.X, origin.Y, origin.Z, direction.X, direction.Y, direction.Z, Splat(tMin), nearest.T, asNumber));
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
