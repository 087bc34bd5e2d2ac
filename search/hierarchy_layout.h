// SPDX-License-Identifier: Apache-2.0
// The layout of a BoxHierarchy and the rules every walk through it keeps: the builder
// (hierarchy_builder.cpp) writes this layout, the walk of one ray (one_ray_walk.cpp) and the
// walk of all lanes together (lane_box_walk-inl.h) read it.
#ifndef SEARCH_HIERARCHY_LAYOUT_H_
#define SEARCH_HIERARCHY_LAYOUT_H_

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace search {

// The bytes of a cache line, by which the leaves and nodes are aligned.
inline constexpr std::size_t cacheLine = 64;

// Up to eight boxed spheres side by side, in the lanes of one AVX-512 vector (two of AVX2):
// four cache lines. Eight rather than four measured 7 % faster on the 477-sphere scene and
// 13 % on the million spheres: a level of nodes fewer costs more than the spheres tested in
// vain.
// Unused lanes have a squared radius of -inf, which makes their discriminant -inf: they never
// report a root, whatever the ray (a squared radius of 0 would make a sphere of the point at
// the unused lane's centre). Their indices in the list, needed only for a hit, lie apart, in
// the hierarchy's LeafIndices() from leafWidth * leaf on (-1 for unused lanes).
inline constexpr int leafWidth = 8;
struct alignas(cacheLine) Leaf {
    double CenterX[leafWidth];
    double CenterY[leafWidth];
    double CenterZ[leafWidth];
    double RadiusSquared[leafWidth];
};

// Up to eight children, whose boxes one vector instruction tests against a ray: bounds in
// single precision, rows min X, Y, Z, max X, Y, Z, and the children (>= 0: a node; < 0: the
// leaf ~child). The used lanes come first; unused lanes have an empty box (min +inf, max
// -inf).
inline constexpr int nodeWidth = 8;
struct alignas(cacheLine) Node {
    float Bounds[6][nodeWidth];
    std::int32_t Child[nodeWidth];
};

// The most nodes from the root to a leaf, the root counted: the builder keeps to it and checks
// it, and the walks' stacks are sized by it.
inline constexpr int maxDepth = 80;
// Pending children of a walk: each node on the way down pops one and pushes at most
// nodeWidth, which leaves at most nodeWidth - 1 more per level below the root.
inline constexpr int stackSize = nodeWidth * maxDepth;
static_assert(stackSize >= 1 + (nodeWidth - 1) * maxDepth);

// Rays whose coordinates, and boxed spheres whose |centre| + |radius|, stay within this
// magnitude keep every root finite (squares stay below 2^410) and every box bound within
// single precision.
inline constexpr double largestCoordinate = 0x1p100;
// Each direction component at least this large keeps its reciprocal a normal single
// precision number and the squared length far from underflow.
inline constexpr double smallestComponent = 0x1p-100;

// Pushes an entered child onto a walk's stack of pending children, which holds those entered
// at one node in order from the farthest entry to the nearest, from `first` on: the nearest
// is searched first and shrinks the bound for the others.
template <class Pending>
void PushNearestFirst(Pending* stack, int first, int& top, const Pending& child) {
    int at = top++;
    while (at > first && stack[at - 1].Entry < child.Entry) {
        stack[at] = stack[at - 1];
        --at;
    }
    stack[at] = child;
}

// Boxes are padded by far more than every rounding between the exact sphere and the slab
// test's decision:
// - A computed root may lie off the exact sphere: for grazing rays the discriminant keeps
//   only half its digits, which puts the point up to about 2^-23 (|origin| + |centre| +
//   |radius|) away from the sphere, so outside its exact box by as much.
// - The bounds are the double c - |r| and c + |r| (within 2^-53 of exact), rounded outwards
//   to single precision, so they hold the double box.
// - Both walks compute the slab distances in single precision: (bound - shifted
//   origin) * reciprocal. The shifted origin, the difference and the reciprocal are each
//   rounded once (relative error 2^-24, or 2^-150 absolute near underflow), which moves a
//   slab's plane by at most about 2^-22 (|origin| + extent + padding). The product's own
//   rounding, like the comparisons, max and min after it, is monotonic and cannot turn a
//   true entry <= exit into entry > exit; nor can overflow to infinity, which keeps the
//   order. The walk of all lanes does the same per lane, with the low and the high bound
//   each shifted by its own side's padding whichever way the ray goes, then min and max.
// - The bounds of the parameter interval are rounded outwards: tMin down, best up.
// A padding of 2^-16 (|origin| + extent) + 2^-100 is over a hundred times the sum, and costs
// nothing measurable: about 1e-4 on a scene of size 500. `extent` is the hierarchy's
// (BoxHierarchy::Extent).
inline constexpr double relativePadding = 0x1p-16;
inline constexpr double absolutePadding = 0x1p-100;

// The largest single precision number at most x, and the smallest at least x: the bounds of
// the boxes and of the walks, rounded outwards. Values beyond single precision become the
// infinity on their side or the largest finite number.
inline float FloatBelow(double x) {
    constexpr float largest = std::numeric_limits<float>::max();
    if (x < -largest || x > largest) {
        return x < 0 ? -std::numeric_limits<float>::infinity() : largest;
    }
    const float f = static_cast<float>(x);
    if (!(static_cast<double>(f) > x)) {
        return f;
    }
    // The next float down from f, finite and above the lowest: a step of its bits, towards
    // zero for a positive f, away from it for a negative one; below a zero, the negative
    // number of least magnitude. What std::nextafter gives, without a call into the library
    // on every leaf of a walk.
    const auto bits = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t down = f > 0 ? bits - 1 : f < 0 ? bits + 1 : 0x80000001u;
    return std::bit_cast<float>(down);
}

inline float FloatAbove(double x) {
    return -FloatBelow(-x);
}

}  // namespace search

#endif  // SEARCH_HIERARCHY_LAYOUT_H_

// The rules both walks keep, written once for one ray, in doubles, and for the rays of all
// lanes, in Highway's vectors of doubles: `Number` is either, the operations Abs, Min, Max,
// And and Or are the doubles' own below or Highway's, which argument-dependent lookup finds
// for its vectors, and `number` makes a Number of a double. Compiled once per instruction
// set, like the walks, which include this header again after Highway's: hence the guard that
// flips with each pass, and nothing before Highway's headers are in.
#if defined(HWY_NAMESPACE) && (defined(SEARCH_WALK_RULES_) == defined(HWY_TARGET_TOGGLE))
#ifdef SEARCH_WALK_RULES_
#undef SEARCH_WALK_RULES_
#else
#define SEARCH_WALK_RULES_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {

// The doubles' own operations for the rules written for both kinds of walk.
HWY_INLINE double Abs(double x) { return std::fabs(x); }
HWY_INLINE double Min(double x, double y) { return x < y ? x : y; }
HWY_INLINE double Max(double x, double y) { return x > y ? x : y; }
HWY_INLINE bool And(bool x, bool y) { return x && y; }
HWY_INLINE bool Or(bool x, bool y) { return x || y; }

// Whether the boxes may be searched for a ray: no huge coordinate, no tiny direction
// component, and bounds that are numbers; the sum of magnitudes fails for NaN and infinities
// as well. Other rays are rare; they search the whole list in order.
template <class Number, class MakeNumber>
auto TakesRay(Number originX, Number originY, Number originZ, Number directionX, Number directionY,
              Number directionZ, Number tMin, Number tMax, MakeNumber number) {
    const Number magnitude = (Abs(originX) + Abs(originY) + Abs(originZ)) +
                             (Abs(directionX) + Abs(directionY) + Abs(directionZ));
    const Number smallest = Min(Min(Abs(directionX), Abs(directionY)), Abs(directionZ));
    return And(And(magnitude <= number(largestCoordinate), smallest >= number(smallestComponent)),
               And(tMin == tMin, tMax == tMax));
}

// The padding of every box for a ray from this origin (see relativePadding).
template <class Number, class MakeNumber>
Number BoxPadding(Number originX, Number originY, Number originZ, double extent, MakeNumber number) {
    const Number largest = Max(Max(Abs(originX), Abs(originY)), Abs(originZ));
    return (largest + number(extent)) * number(relativePadding) + number(absolutePadding);
}

// The tie rule, which makes the order of the walk's visits irrelevant: for a ray that meets
// sphere i, the in-order list reports the smallest of its two computed roots that is at least
// tMin, and accepts it when it is at most the upper bound, which shrinks to each accepted
// root. So, as long as no root is NaN, the list's answer is the sphere with the smallest such
// root, a tie going to the later sphere. A root within the bounds replaces the nearest so far
// when it is smaller, or equal and its sphere later in the list (`later`). Equal roots
// include +0 and -0: the later sphere's own zero is kept.
template <class Number, class Truth>
Truth Beats(Number root, Number best, Truth later) {
    return Or(root < best, And(root == best, later));
}

}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
