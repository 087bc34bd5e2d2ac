// SPDX-License-Identifier: Apache-2.0
// The walk of a BoxHierarchy by the rays of all lanes together: a box is opened when any of
// them may find a root in it, each sphere tested for all of them at once. Compiled once per
// instruction set, like the searches that include it, hence the guard that flips with each
// pass.
#if defined(SEARCH_LANE_BOX_WALK_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SEARCH_LANE_BOX_WALK_INL_H_
#undef SEARCH_LANE_BOX_WALK_INL_H_
#else
#define SEARCH_LANE_BOX_WALK_INL_H_
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <hwy/highway.h>
#include "search/box_hierarchy.h"
#include "search/hierarchy_layout.h"
#include "search/lane_handoff-inl.h"
#include "search/lane_sphere_tests-inl.h"
#include "simd/vec3_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {

using namespace simd::HWY_NAMESPACE;

namespace {

// The lanes' values in single precision, one per lane as in the vectors of doubles: a
// node's child boxes are tested for all lanes at once in single precision, in vectors half
// as wide as those of doubles.
using DF = hn::Rebind<float, D>;
using VF = hn::Vec<DF>;
constexpr DF df;

// A single precision number at least x in each lane: x raised by more than half a float's
// step, then rounded to nearest. Not the nearest such float (FloatAbove), which one vector
// operation cannot give, but near enough to prune as well. A float's step is at most 2^-23
// |x| in the normal range, so half of it at most 2^-24 |x|: raising by 2^-20 |x| covers it
// sixteen times, with room to spare for the two roundings of the sum in double precision,
// and loosens the bound by a millionth, which prunes no measurably less. Near zero, where
// the steps are 2^-149 apart, 2^-140 covers 2^9 of them, and is far below any root the walks
// meet. Infinite where x is beyond single precision; NaN for -infinity, a bound no root can
// meet, where the boxes then prune less.
constexpr double boundRaise = 0x1p-20;
constexpr double boundRaiseNearZero = 0x1p-140;
HWY_INLINE VF FloatsAbove(V x) {
    return hn::DemoteTo(df, hn::Add(hn::Add(x, hn::Mul(hn::Abs(x), Splat(boundRaise))), Splat(boundRaiseNearZero)));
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

// The lanes' rays as the box tests take them: by the operations of the walk of one ray, in
// single precision and with the same padding, so that no root the list would take is
// missed. Low bounds are pushed out by the padding towards -infinity, high ones towards
// +infinity, whichever of them the ray enters by: (low - (o + padding)) / d and
// (high - (o - padding)) / d.
struct LaneSlabs {
    VT LowOrigin[3];
    VT HighOrigin[3];
    VT Inverse[3];
    VT Lowest;  // tMin rounded down
};

HWY_INLINE LaneSlabs SlabsOf(const BoxHierarchy& hierarchy, const Vec3Lanes& origin, const Vec3Lanes& direction,
                             double tMin) {
    const V padding = BoxPadding<LaneMath>(origin.X, origin.Y, origin.Z, hierarchy.Extent());
    const V o[3] = {origin.X, origin.Y, origin.Z};
    const V d3[3] = {direction.X, direction.Y, direction.Z};
    LaneSlabs slabs;
    for (int axis = 0; axis < 3; ++axis) {
        slabs.LowOrigin[axis] = Twice(hn::DemoteTo(df, hn::Add(o[axis], padding)));
        slabs.HighOrigin[axis] = Twice(hn::DemoteTo(df, hn::Sub(o[axis], padding)));
        slabs.Inverse[axis] = Twice(hn::DemoteTo(df, hn::Div(Splat(1), d3[axis])));
    }
    slabs.Lowest = hn::Set(dt, FloatBelow(tMin));
    return slabs;
}

// A pending child of the walk with the lanes that entered its box: only they may find a root
// in it.
struct LanePending {
    std::int32_t Child;
    float Entry;
    unsigned Lanes;
};

// The children of a node: the used lanes come first, up to the first empty box.
HWY_INLINE int ChildCount(const Node& node) {
    int count = 0;
    while (count < nodeWidth && node.Bounds[0][count] <= node.Bounds[3][count]) {
        ++count;
    }
    return count;
}

// The boxes of children `child` and `child + 1` of `node` against every lane's ray, entered
// no farther than `bound`, each lane's nearest root so far: stores the lanes' entries of both
// from `entries` on (+infinity where a lane does not enter) and returns the lanes that enter,
// those of `child` in the low bits, those of the next child from bit Lanes(df) on.
HWY_INLINE unsigned EnterPair(const Node& node, int child, const LaneSlabs& slabs, VT bound, float* entries) {
    VT entry = slabs.Lowest;
    VT exit = bound;
    for (int axis = 0; axis < 3; ++axis) {
        const VT low =
            hn::Mul(hn::Sub(BoundPair(node.Bounds[axis], child), slabs.LowOrigin[axis]), slabs.Inverse[axis]);
        const VT high =
            hn::Mul(hn::Sub(BoundPair(node.Bounds[axis + 3], child), slabs.HighOrigin[axis]), slabs.Inverse[axis]);
        entry = hn::Max(entry, hn::Min(low, high));
        exit = hn::Min(exit, hn::Max(low, high));
    }
    const auto enters = hn::Le(entry, exit);
    hn::Store(hn::IfThenElse(enters, entry, hn::Set(dt, std::numeric_limits<float>::infinity())), dt, entries);
    std::uint8_t bits[8] = {0};
    hn::StoreMaskBits(dt, enters, bits);
    return bits[0] | static_cast<unsigned>(bits[1]) << 8;
}

// Pushes the entered children onto the stack from `top` on, nearest first by the nearest
// entry of any lane: it may shrink their bounds. Lanes outside the walk's may have entered;
// their entries only order the pushes.
HWY_INLINE void PushEntered(const Node& node, int count, const float* entries, const unsigned* entering,
                            LanePending* stack, int& top) {
    const std::size_t lanes = hn::Lanes(df);
    const int first = top;
    for (int child = 0; child < count; ++child) {
        if (entering[child] == 0) {
            continue;
        }
        const VF childEntries = hn::Load(df, entries + static_cast<std::size_t>(child) * lanes);
        const LanePending entered{node.Child[child], hn::GetLane(hn::MinOfLanes(df, childEntries)), entering[child]};
        PushNearestFirst(stack, first, top, entered);
    }
}

// A leaf that at most this many lanes enter is tested lane by lane, each of them testing its
// spheres side by side (TestLeafLaneByLane), rather than every sphere being tested for all
// lanes: most leaves are entered by few lanes (in the 477-sphere scene by one lane 38.5 %,
// by two 12.5 %), and half the lanes cut the render loop's instructions there by 5 %
// (bench/RESULTS.md). Other shares were not measured.
HWY_INLINE int FewLanes() { return static_cast<int>(hn::Lanes(d) / 2); }

// The spheres of leaf `leaf` against the lanes in `lanesIn`.
HWY_INLINE void TestLeafOfLanes(const BoxHierarchy& hierarchy, std::size_t leaf, unsigned lanesIn,
                                const Vec3Lanes& origin, const Vec3Lanes& direction, V a, LanesApart& apart,
                                double tMin, Nearest& nearest) {
    if (std::popcount(lanesIn) <= FewLanes()) {
        TestLeafLaneByLane(hierarchy, leaf, lanesIn, apart, tMin, nearest);
        return;
    }
    const std::uint8_t enteredBits[8] = {static_cast<std::uint8_t>(lanesIn)};
    const M entered = hn::LoadMaskBits(d, enteredBits);
    for (std::size_t lane = 0; lane < leafWidth; ++lane) {
        TestOutOfOrder(hierarchy, leaf, lane, origin, direction, a, entered, tMin, nearest);
    }
}

// The hierarchy's boxes, searched by all lanes in `testing` together: a box is opened when
// any of them may find a root in it no farther than its nearest so far, each sphere tested
// for all lanes at once. The upper bound of each lane, its nearest root so far, is rounded up
// to single precision (FloatsAbove) once per node.
HWY_INLINE void SearchBoxesTogether(const BoxHierarchy& hierarchy, const Vec3Lanes& origin, const Vec3Lanes& direction,
                                    V a, M testing, double tMin, Nearest& nearest) {
    const LaneSlabs slabs = SlabsOf(hierarchy, origin, direction, tMin);
    const std::size_t lanes = hn::Lanes(df);
    const std::size_t childrenPerTest = hn::Lanes(dt) / lanes;
    const unsigned laneMask = (1u << lanes) - 1;
    LanesApart apart(origin, direction, a);
    LanePending stack[stackSize];
    int top = 0;
    stack[top++] = {0, FloatBelow(tMin), LaneBits(testing)};
    const Node* nodes = hierarchy.Nodes();
    while (top > 0) {
        const LanePending pending = stack[--top];
        if (pending.Child < 0) {
            TestLeafOfLanes(hierarchy, static_cast<std::size_t>(~pending.Child), pending.Lanes, origin, direction, a,
                            apart, tMin, nearest);
            continue;
        }
        const Node& node = nodes[pending.Child];
        HWY_ALIGN float entries[(nodeWidth + 1) * maxLanes];
        unsigned entering[nodeWidth + 1];
        const int count = ChildCount(node);
        const VT bound = Twice(FloatsAbove(nearest.T));
        // With an odd count the last test takes an unused child too, whose result is not
        // looked at. The loop over the pairs stays here: inside a function of its own with
        // the count and the lanes' masks, the 477-sphere render took 2.9 % more instructions
        // (AVX2, callgrind).
        for (int child = 0; child < count; child += static_cast<int>(childrenPerTest)) {
            const unsigned both =
                EnterPair(node, child, slabs, bound, entries + static_cast<std::size_t>(child) * lanes);
            entering[child] = both & laneMask & pending.Lanes;
            entering[child + 1] = (both >> lanes) & laneMask & pending.Lanes;
        }
        PushEntered(node, count, entries, entering, stack, top);
    }
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
