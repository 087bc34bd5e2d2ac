// SPDX-License-Identifier: Apache-2.0
// The search of a SphereHierarchy's boxes by one ray, or by a few rays taking turns: each
// node's eight child boxes tested by one vector instruction per bound, the children entered
// nearest first, a leaf's eight spheres tested side by side. Compiled once per instruction
// set (Highway's foreach_target), like the lane engine, whose lanes in large worlds search
// through it.

#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_STATIC_TARGET)
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "objects/sphere_hierarchy.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "objects/sphere_hierarchy_search.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace objects {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// The child boxes of a node: all eight in one vector where the target has 256 bits.
using DF = hn::CappedTag<float, SphereHierarchy::nodeWidth>;
// The spheres of a leaf: all eight in one vector where the target has 512 bits.
using DD = hn::CappedTag<double, SphereHierarchy::leafWidth>;
constexpr DF df;
constexpr DD dd;

// Boxes are padded by far more than every rounding between the exact sphere and the slab
// test's decision:
// - A computed root may lie off the exact sphere: for grazing rays the discriminant keeps
//   only half its digits, which puts the point up to about 2^-23 (|origin| + |centre| +
//   |radius|) away from the sphere, so outside its exact box by as much.
// - The bounds are the double c - |r| and c + |r| (within 2^-53 of exact), rounded outwards
//   to single precision, so they hold the double box.
// - The slab distances are computed in single precision: (bound - shifted origin) *
//   reciprocal. The shifted origin, the difference and the reciprocal are each rounded once
//   (relative error 2^-24, or 2^-150 absolute near underflow), which moves a slab's plane by
//   at most about 2^-22 (|origin| + extent + padding). The product's own rounding, like the
//   comparisons, max and min after it, is monotonic and cannot turn a true entry <= exit
//   into entry > exit; nor can overflow to infinity, which keeps the order.
// - The bounds of the parameter interval are rounded outwards: tMin down, best up.
// A padding of 2^-16 (|origin| + extent) + 2^-100 is over a hundred times the sum, and costs
// nothing measurable: about 1e-4 on a scene of size 500. The padded faces are applied by
// shifting the origin towards the face the ray enters by and away from the face it leaves.
constexpr double relativePadding = SphereHierarchy::relativePadding;
constexpr double absolutePadding = SphereHierarchy::absolutePadding;
constexpr int stackSize = SphereHierarchy::stackSize;

struct Pending {
    std::int32_t Child;
    float Entry;
};

// Asks for a child's memory as soon as its box is entered: the loads of the children searched
// later then overlap with the work on the nearer ones. Large scenes spend most of their
// search waiting for memory.
HWY_INLINE void Prefetch(const SphereHierarchy::Node* nodes, const SphereHierarchy::Leaf* leaves, std::int32_t child) {
    const char* start = child < 0 ? reinterpret_cast<const char*>(leaves + ~child)
                                  : reinterpret_cast<const char*>(nodes + child);
    const std::size_t size = child < 0 ? sizeof(SphereHierarchy::Leaf) : sizeof(SphereHierarchy::Node);
    for (std::size_t offset = 0; offset < size; offset += 64) {
        __builtin_prefetch(start + offset);
    }
}

// The spheres of one leaf against the ray: per lane the smallest computed root at least
// tMin (the near root, else the far one), by the operations of the sphere's own test in the
// same order; a root within [tMin, best] replaces the best when smaller, or equal and of a
// later sphere.
HWY_INLINE void TestLeaf(const SphereHierarchy::Leaf& leaf, const std::int32_t* indices, const double origin[3], const double direction[3],
                         double a, double tMin, double& best, std::int64_t& bestIndex) {
    const auto zero = hn::Zero(dd);
    for (std::size_t offset = 0; offset < SphereHierarchy::leafWidth; offset += hn::Lanes(dd)) {
        const auto ocX = hn::Sub(hn::Set(dd, origin[0]), hn::Load(dd, leaf.CenterX + offset));
        const auto ocY = hn::Sub(hn::Set(dd, origin[1]), hn::Load(dd, leaf.CenterY + offset));
        const auto ocZ = hn::Sub(hn::Set(dd, origin[2]), hn::Load(dd, leaf.CenterZ + offset));
        const auto dX = hn::Set(dd, direction[0]);
        const auto dY = hn::Set(dd, direction[1]);
        const auto dZ = hn::Set(dd, direction[2]);
        const auto halfB = hn::Add(hn::Add(hn::Mul(ocX, dX), hn::Mul(ocY, dY)), hn::Mul(ocZ, dZ));
        const auto c = hn::Sub(hn::Add(hn::Add(hn::Mul(ocX, ocX), hn::Mul(ocY, ocY)), hn::Mul(ocZ, ocZ)),
                               hn::Load(dd, leaf.RadiusSquared + offset));
        const auto va = hn::Set(dd, a);
        const auto discriminant = hn::Sub(hn::Mul(halfB, halfB), hn::Mul(va, c));
        // The rays taken here have no NaN discriminant: a negative one is a miss.
        const auto meets = hn::Ge(discriminant, zero);
        if (hn::AllFalse(dd, meets)) {
            continue;
        }
        const auto sqrtDiscriminant = hn::Sqrt(discriminant);
        const auto minusHalfB = hn::Neg(halfB);
        const auto nearRoot = hn::Div(hn::Sub(minusHalfB, sqrtDiscriminant), va);
        const auto farRoot = hn::Div(hn::Add(minusHalfB, sqrtDiscriminant), va);
        const auto vMin = hn::Set(dd, tMin);
        // A near root above the bound needs no look at the far one: with a > 0 it is larger.
        const auto root = hn::IfThenElse(hn::Ge(nearRoot, vMin), nearRoot, farRoot);
        const auto accepted = hn::And(meets, hn::And(hn::Ge(root, vMin), hn::Le(root, hn::Set(dd, best))));
        if (hn::AllFalse(dd, accepted)) {
            continue;
        }
        HWY_ALIGN double roots[SphereHierarchy::leafWidth];
        hn::Store(root, dd, roots);
        std::uint8_t bits[8] = {0};
        hn::StoreMaskBits(dd, accepted, bits);
        for (unsigned rest = bits[0]; rest != 0; rest &= rest - 1) {
            const int lane = std::countr_zero(rest);
            const double candidate = roots[lane];
            const std::int64_t index = indices[offset + static_cast<std::size_t>(lane)];
            // Of equal roots, +0 and -0 among them, the later sphere's own root is kept.
            if (candidate < best || (candidate == best && index > bestIndex)) {
                best = candidate;
                bestIndex = index;
            }
        }
    }
}

// One ray's walk through the boxes, a step at a time: each step takes the nearest pending
// child off the stack and tests it, a leaf's spheres or a node's eight boxes.
class Walk {
public:
    Walk(const SphereHierarchy& hierarchy, const emitters::Ray& ray, double tMin, double best, std::int64_t bestIndex)
        : nodes_(hierarchy.Nodes()), leaves_(hierarchy.Leaves()), leafIndices_(hierarchy.LeafIndices()),
          origin_{ray.Origin.X, ray.Origin.Y, ray.Origin.Z},
          direction_{ray.Direction.X, ray.Direction.Y, ray.Direction.Z}, a_(ray.Direction.LengthSquared()),
          tMin_(tMin), lowest_(FloatBelow(tMin)), Best(best), BestIndex(bestIndex), bound_(FloatAbove(best)) {
        const double largest = std::max({std::fabs(origin_[0]), std::fabs(origin_[1]), std::fabs(origin_[2])});
        const double padding = (largest + hierarchy.Extent()) * relativePadding + absolutePadding;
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
        const Pending pending = stack_[--top_];
        // Pruned only when strictly beyond the nearest root so far: a tie may still win.
        if (pending.Entry > bound_) {
            return true;
        }
        if (pending.Child < 0) {
            const auto leaf = static_cast<std::size_t>(~pending.Child);
            TestLeaf(leaves_[leaf], leafIndices_ + SphereHierarchy::leafWidth * leaf, origin_, direction_, a_, tMin_,
                     Best, BestIndex);
            bound_ = FloatAbove(Best);
            return true;
        }
        const SphereHierarchy::Node& node = nodes_[pending.Child];
        alignas(32) float entries[SphereHierarchy::nodeWidth];
        unsigned entered = 0;
        for (std::size_t offset = 0; offset < SphereHierarchy::nodeWidth; offset += hn::Lanes(df)) {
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
        // The entered children, pushed farthest first so that the nearest is searched first
        // and shrinks the bound for the others.
        const int first = top_;
        for (unsigned rest = entered; rest != 0; rest &= rest - 1) {
            const int lane = std::countr_zero(rest);
            const Pending child{node.Child[lane], entries[lane]};
            Prefetch(nodes_, leaves_, child.Child);
            int at = top_++;
            while (at > first && stack_[at - 1].Entry < child.Entry) {
                stack_[at] = stack_[at - 1];
                --at;
            }
            stack_[at] = child;
        }
        return true;
    }

private:
    const SphereHierarchy::Node* nodes_;
    const SphereHierarchy::Leaf* leaves_;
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

public:
    double Best;
    std::int64_t BestIndex;

private:
    float bound_;
    int top_ = 0;
    Pending stack_[stackSize];
};

// The walks of several rays, a step of each in turn: while one ray's next box or leaf is on
// its way from memory, the others work. One ray alone spends most of its walk waiting.
void SearchBoxes(const SphereHierarchy& hierarchy, const emitters::Ray* rays, int count, double tMin, double* best,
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

SphereHierarchy::Search SearchFunction() { return &SearchBoxes; }

}  // namespace HWY_NAMESPACE
}  // namespace objects
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace objects {

std::vector<SphereHierarchy::SearchTarget> SphereHierarchy::SearchTargets() {
    std::vector<SearchTarget> targets;
    auto add = [&](std::int64_t target, bool needsAvx2, bool needsAvx3, Search (*function)()) {
        targets.push_back({hwy::TargetName(target), needsAvx2, needsAvx3, function()});
    };
#if HWY_TARGETS & HWY_AVX3
    add(HWY_AVX3, false, true, &N_AVX3::SearchFunction);
#endif
#if HWY_TARGETS & HWY_AVX2
    add(HWY_AVX2, true, false, &N_AVX2::SearchFunction);
#endif
#if HWY_TARGETS & HWY_EMU128
    add(HWY_EMU128, false, false, &N_EMU128::SearchFunction);
#endif
#if HWY_TARGETS & HWY_SCALAR
    add(HWY_SCALAR, false, false, &N_SCALAR::SearchFunction);
#endif
    return targets;
}

}  // namespace objects
#endif
