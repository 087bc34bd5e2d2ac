// SPDX-License-Identifier: Apache-2.0
// The walk of a BoxHierarchy by one ray: each node's eight child boxes tested by
// one vector instruction per bound, the children entered nearest first, a leaf's eight
// spheres tested side by side. Compiled once per instruction set (Highway's foreach_target),
// like the lane engine, whose lanes in large worlds search through it one by one.

#include "simd/variants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "calc/number.h"
#include "search/sphere_hierarchy.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "search/one_ray_walk.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "search/hierarchy_layout.h"
#include "search/leaf_test-inl.h"

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// The child boxes of a node: all eight in one vector where the target has 256 bits.
using DF = hn::CappedTag<float, nodeWidth>;
constexpr DF df;

struct Pending {
    std::int32_t Child;
    float Entry;
};

// Asks for a child's memory as soon as its box is entered: the loads of the children searched
// later then overlap with the work on the nearer ones. A leaf and a node take the same four
// cache lines, and the address is chosen by masks rather than a branch: whether a child is a
// leaf is as hard to foresee as which children a ray enters, and a wrong guess costs more than
// the prefetch.
static_assert(sizeof(Leaf) == sizeof(Node) && sizeof(Node) == 256);
HWY_INLINE void Prefetch(const Node* nodes, const Leaf* leaves, std::int32_t child) {
    // All ones for a leaf (child < 0), whose index is ~child; zero for a node.
    const auto leaf = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(child >> 31));
    const auto index = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(child ^ static_cast<std::int32_t>(leaf)));
    const auto nodeBase = reinterpret_cast<std::uintptr_t>(nodes);
    const auto leafBase = reinterpret_cast<std::uintptr_t>(leaves);
    constexpr std::uintptr_t childBytes = sizeof(Node);
    const std::uintptr_t start = (nodeBase ^ ((nodeBase ^ leafBase) & leaf)) + childBytes * index;
    for (std::uintptr_t offset = 0; offset < childBytes; offset += cacheLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(start + offset));
    }
}

// The slab distances of the walk of one ray: one fused multiply-add per plane,
// bound * reciprocal - (shifted origin * reciprocal), the second product taken once per ray
// (see the padding in hierarchy_layout.h). That product must stay finite: an infinite one
// would make infinity - infinity of an unused lane's infinite bound, or an infinite distance
// where the ray enters, and lose a box. The rare rays that would overflow it (a direction
// component tiny beside the origin's, |origin| / |direction| beyond 2^127 on one axis) walk
// with (bound - shifted origin) * reciprocal, as the walk of all lanes does. Underflow of
// the product moves a plane by up to 2^-150 in t, so 2^-150 |direction| in space, which the
// padding grows by, with room to spare.
constexpr double directionPadding = 0x1p-140;

// One ray's walk through the boxes as one loop, its state in registers: the ray's values
// broadcast once, the nearest child a node lets the ray into taken straight down, the others
// pushed nearest first; the stack is popped only when a path ends, at a leaf or at a node
// the ray enters no child of, and what is popped is pruned against the nearest root so far.
// `fused`: the slab distances by one fused multiply-add per plane.
template <bool fused>
HWY_INLINE void WalkRay(const BoxHierarchy& hierarchy, const emitters::Ray& ray, double tMin, double& bestOut,
                        std::int64_t& bestIndexOut) {
    using VF = hn::Vec<DF>;
    const Node* const nodes = hierarchy.Nodes();
    const Leaf* const leaves = hierarchy.Leaves();
    const std::int32_t* const leafIndices = hierarchy.LeafIndices();
    const double origin[3] = {ray.Origin.X, ray.Origin.Y, ray.Origin.Z};
    const double direction[3] = {ray.Direction.X, ray.Direction.Y, ray.Direction.Z};
    const double a = ray.Direction.LengthSquared();
    const double padding =
        BoxPadding<calc::DoubleMath>(origin[0], origin[1], origin[2], hierarchy.Extent()) +
        directionPadding * (std::fabs(direction[0]) + std::fabs(direction[1]) + std::fabs(direction[2]));
    VF inverse[3];
    VF entryShift[3];
    VF exitShift[3];
    std::size_t entryRow[3];
    std::size_t exitRow[3];
    // The largest shift of the fused form, which must stay within single precision.
    double largestShift = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double reciprocal = 1 / direction[axis];
        const std::size_t negative = reciprocal < 0 ? 1 : 0;
        const double towardsEntry = std::copysign(padding, reciprocal);
        const float inverseFloat = static_cast<float>(reciprocal);
        inverse[axis] = hn::Set(df, inverseFloat);
        double entry = origin[axis] + towardsEntry;
        double exit = origin[axis] - towardsEntry;
        if constexpr (fused) {
            entry *= static_cast<double>(inverseFloat);
            exit *= static_cast<double>(inverseFloat);
            largestShift = std::max({largestShift, std::fabs(entry), std::fabs(exit)});
        }
        entryShift[axis] = hn::Set(df, static_cast<float>(entry));
        exitShift[axis] = hn::Set(df, static_cast<float>(exit));
        entryRow[axis] = static_cast<std::size_t>(axis) + 3 * negative;
        exitRow[axis] = static_cast<std::size_t>(axis) + 3 - 3 * negative;
    }
    if (fused && !(largestShift < 0x1p127)) {
        WalkRay<false>(hierarchy, ray, tMin, bestOut, bestIndexOut);
        return;
    }
    auto distance = [&](const float* row, VF shift, VF inv) HWY_ATTR {
        if constexpr (fused) {
            return hn::MulSub(hn::Load(df, row), inv, shift);
        } else {
            return hn::Mul(hn::Sub(hn::Load(df, row), shift), inv);
        }
    };
    const VF lowest = hn::Set(df, FloatBelow(tMin));
    double best = bestOut;
    std::int64_t bestIndex = bestIndexOut;
    float bound = FloatAbove(best);
    Pending stack[stackSize];
    int top = 0;
    std::int32_t child = 0;
    for (;;) {
        if (child >= 0) {
            const Node& node = nodes[child];
            alignas(32) float entries[nodeWidth];
            unsigned entered = 0;
            const VF upper = hn::Set(df, bound);
            for (std::size_t offset = 0; offset < nodeWidth; offset += hn::Lanes(df)) {
                VF entry = lowest;
                VF exit = upper;
                for (int axis = 0; axis < 3; ++axis) {
                    const VF enters = distance(node.Bounds[entryRow[axis]] + offset, entryShift[axis], inverse[axis]);
                    const VF exits = distance(node.Bounds[exitRow[axis]] + offset, exitShift[axis], inverse[axis]);
                    entry = hn::Max(entry, enters);
                    exit = hn::Min(exit, exits);
                }
                hn::Store(entry, df, entries + offset);
                std::uint8_t bits[8] = {0};
                hn::StoreMaskBits(df, hn::Le(entry, exit), bits);
                entered |= static_cast<unsigned>(bits[0]) << offset;
            }
            if (entered != 0) {
                int lane = std::countr_zero(entered);
                Pending nearest{node.Child[lane], entries[lane]};
                const int first = top;
                for (unsigned rest = entered & (entered - 1); rest != 0; rest &= rest - 1) {
                    lane = std::countr_zero(rest);
                    Pending other{node.Child[lane], entries[lane]};
                    if (other.Entry < nearest.Entry) {
                        std::swap(other, nearest);
                    }
                    Prefetch(nodes, leaves, other.Child);
                    PushNearestFirst(stack, first, top, other);
                }
                child = nearest.Child;
                continue;
            }
        } else {
            const auto leaf = static_cast<std::size_t>(~child);
            TestLeaf(leaves[leaf], leafIndices + leafWidth * leaf, origin, direction, a, tMin, best, bestIndex);
            bound = FloatAbove(best);
        }
        // The path ends here: next is the nearest pending child not beyond the nearest root so
        // far (strictly beyond only: a tie may still win).
        do {
            if (top == 0) {
                bestOut = best;
                bestIndexOut = bestIndex;
                return;
            }
            --top;
        } while (stack[top].Entry > bound);
        child = stack[top].Child;
    }
}

// Each ray's walk on its own, one after the other. Walks taking turns, a step of each, overlap
// one ray's waits for memory with the others' work, but their state then lives in memory
// between steps: the lane engine's renders of the million spheres ran about 1.4x as fast with
// the rays walked one by one through this loop as with eight walks in turns.
void SearchBoxes(const BoxHierarchy& hierarchy, const emitters::Ray* rays, int count, double tMin, double* best,
                 std::int64_t* bestIndex) {
    for (int k = 0; k < count; ++k) {
        WalkRay<true>(hierarchy, rays[k], tMin, best[k], bestIndex[k]);
    }
}

}  // namespace

// This variant, as the list of compiled variants gives it.
SphereHierarchy::SearchVariant Variant() {
    return simd::VariantOf(HWY_TARGET, static_cast<std::int64_t>(hn::Lanes(hn::ScalableTag<double>())),
                           SphereHierarchy::Search{&SearchBoxes});
}

}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace search {

std::vector<SphereHierarchy::SearchVariant> SphereHierarchy::SearchVariants() {
    SearchVariant (*const table[])() = {HWY_CHOOSE_TARGET_LIST(Variant)};
    return simd::CompiledVariants(table, HWY_CHOOSE_FALLBACK(Variant));
}

}  // namespace search
#endif
