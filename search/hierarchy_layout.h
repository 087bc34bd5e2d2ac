// SPDX-License-Identifier: Apache-2.0
// The layout of a BoxHierarchy, its bounds and paddings: the builder (hierarchy_builder.cpp)
// writes this layout, the walk of one ray (one_ray_walk.cpp) and the walk of all lanes
// together (lane_box_walk-inl.h) read it, by the rules of walk_rules-inl.h.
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
// - Both walks compute the slab distances in single precision. The walk of all lanes takes
//   (bound - shifted origin) * reciprocal: the shifted origin, the difference and the
//   reciprocal are each rounded once (relative error 2^-24, or 2^-150 absolute near
//   underflow), which moves a slab's plane by at most about 2^-22 (|origin| + extent +
//   padding). The product's own rounding, like the comparisons, max and min after it, is
//   monotonic and cannot turn a true entry <= exit into entry > exit; nor can overflow to
//   infinity, which keeps the order. It shifts the low and the high bound each by its own
//   side's padding whichever way the ray goes, then takes min and max.
// - The walk of one ray takes one fused multiply-add per plane, bound * reciprocal -
//   shifted origin * reciprocal, the second product rounded to single precision once per
//   ray. Before the final rounding, which is monotonic as above, only the reciprocal
//   (2^-24 relative) and that product (2^-24 relative, 2^-150 absolute) are rounded: the
//   planes move by about 2^-23 (|origin| + extent + padding), plus 2^-150 |direction| from
//   the product's underflow, which that walk pads for as well (see one_ray_walk.cpp).
//   Where the target has no fused operation, the product bound * reciprocal is rounded on
//   its own too, moving the plane by 2^-24 |bound| (2^-150 |direction| near underflow)
//   more: still within the same sum.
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

inline float FloatAbove(double x) { return -FloatBelow(-x); }

// The rules every walk keeps (walk_rules-inl.h), for one ray in doubles; the walks of the
// lanes have them from lane_rules-inl.h.
namespace rules {
#include "search/walk_rules-inl.h"
}  // namespace rules

}  // namespace search

#endif  // SEARCH_HIERARCHY_LAYOUT_H_
