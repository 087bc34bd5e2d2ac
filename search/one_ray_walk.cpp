// SPDX-License-Identifier: Apache-2.0
// The walk of a BoxHierarchy by one ray, or by a few rays taking turns: each
// node's eight child boxes tested by one vector instruction per bound, the children entered
// nearest first, a leaf's eight spheres tested side by side. Compiled once per instruction
// set (Highway's foreach_target), like the lane engine, whose lanes in large worlds search
// through it.

#include "simd/variants.h"

#include <bit>
#include <cstdint>
#include <new>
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

// One ray's walk through the boxes, a step at a time: each step takes the nearest pending
// child off the stack and tests it, a leaf's spheres or a node's eight boxes.
class Walk {
public:
    Walk(const BoxHierarchy& hierarchy, const emitters::Ray& ray, double tMin, double best, std::int64_t bestIndex)
        : Best(best), BestIndex(bestIndex), nodes_(hierarchy.Nodes()), leaves_(hierarchy.Leaves()),
          leafIndices_(hierarchy.LeafIndices()), origin_{ray.Origin.X, ray.Origin.Y, ray.Origin.Z},
          direction_{ray.Direction.X, ray.Direction.Y, ray.Direction.Z}, a_(ray.Direction.LengthSquared()),
          tMin_(tMin), lowest_(FloatBelow(tMin)), bound_(FloatAbove(best)) {
        const double padding = BoxPadding<calc::DoubleMath>(origin_[0], origin_[1], origin_[2], hierarchy.Extent());
        for (int axis = 0; axis < 3; ++axis) {
            const double reciprocal = 1 / direction_[axis];
            const int negative = reciprocal < 0 ? 1 : 0;
            const double towardsEntry = std::copysign(padding, reciprocal);
            inverse_[axis] = static_cast<float>(reciprocal);
            entryOrigin_[axis] = static_cast<float>(origin_[axis] + towardsEntry);
            exitOrigin_[axis] = static_cast<float>(origin_[axis] - towardsEntry);
            entryRow_[axis] = axis + 3 * negative;
            exitRow_[axis] = axis + 3 - 3 * negative;
        }
        stack_[top_++] = {0, lowest_};
    }

    // False once nothing is pending.
    HWY_INLINE bool Step() {
        if (top_ == 0) {
            return false;
        }
        // The top in a register for the whole step: the stores to the stack would otherwise
        // make the compiler write it back and read it again around every push.
        int top = top_ - 1;
        const Pending pending = stack_[top];
        top_ = top;
        // Pruned only when strictly beyond the nearest root so far: a tie may still win.
        if (pending.Entry > bound_) {
            return true;
        }
        if (pending.Child < 0) {
            const auto leaf = static_cast<std::size_t>(~pending.Child);
            TestLeaf(leaves_[leaf], leafIndices_ + leafWidth * leaf, origin_, direction_, a_, tMin_,
                     Best, BestIndex);
            bound_ = FloatAbove(Best);
            return true;
        }
        const Node& node = nodes_[pending.Child];
        alignas(32) float entries[nodeWidth];
        unsigned entered = 0;
        for (std::size_t offset = 0; offset < nodeWidth; offset += hn::Lanes(df)) {
            auto entry = hn::Set(df, lowest_);
            auto exit = hn::Set(df, bound_);
            for (int axis = 0; axis < 3; ++axis) {
                const auto inverse = hn::Set(df, inverse_[axis]);
                const auto enters = hn::Mul(
                    hn::Sub(hn::Load(df, node.Bounds[entryRow_[axis]] + offset), hn::Set(df, entryOrigin_[axis])), inverse);
                const auto leaves = hn::Mul(
                    hn::Sub(hn::Load(df, node.Bounds[exitRow_[axis]] + offset), hn::Set(df, exitOrigin_[axis])), inverse);
                entry = hn::Max(entry, enters);
                exit = hn::Min(exit, leaves);
            }
            hn::Store(entry, df, entries + offset);
            std::uint8_t bits[8] = {0};
            hn::StoreMaskBits(df, hn::Le(entry, exit), bits);
            entered |= static_cast<unsigned>(bits[0]) << offset;
        }
        const int first = top;
        for (unsigned rest = entered; rest != 0; rest &= rest - 1) {
            const int lane = std::countr_zero(rest);
            const Pending child{node.Child[lane], entries[lane]};
            Prefetch(nodes_, leaves_, child.Child);
            PushNearestFirst(stack_, first, top, child);
        }
        top_ = top;
        return true;
    }

    // The nearest hit so far, which Step lowers: its root, and its sphere's index or -1.
    double Best;
    std::int64_t BestIndex;

private:
    const Node* nodes_;
    const Leaf* leaves_;
    const std::int32_t* leafIndices_;
    double origin_[3];
    double direction_[3];
    double a_;
    double tMin_;
    float lowest_;
    float inverse_[3];
    float entryOrigin_[3];
    float exitOrigin_[3];
    int entryRow_[3];
    int exitRow_[3];
    float bound_;
    int top_ = 0;
    Pending stack_[stackSize];
};

// The walks of several rays, a step of each in turn: while one ray's next box or leaf is on
// its way from memory, the others work. One ray alone spends most of its walk waiting.
void SearchBoxes(const BoxHierarchy& hierarchy, const emitters::Ray* rays, int count, double tMin, double* best,
                 std::int64_t* bestIndex) {
    alignas(Walk) unsigned char storage[SphereHierarchy::mostRays][sizeof(Walk)];
    Walk* walks[SphereHierarchy::mostRays];
    int active = 0;
    for (int k = 0; k < count; ++k) {
        walks[active++] = new (storage[k]) Walk(hierarchy, rays[k], tMin, best[k], bestIndex[k]);
    }
    int order[SphereHierarchy::mostRays];
    for (int k = 0; k < count; ++k) {
        order[k] = k;
    }
    while (active > 0) {
        for (int k = 0; k < active;) {
            if (walks[k]->Step()) {
                ++k;
                continue;
            }
            best[order[k]] = walks[k]->Best;
            bestIndex[order[k]] = walks[k]->BestIndex;
            --active;
            walks[k] = walks[active];
            order[k] = order[active];
        }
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
