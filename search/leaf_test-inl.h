// SPDX-License-Identifier: Apache-2.0
// The test of a leaf's spheres against one ray, side by side in vectors: the walk of one ray
// tests every leaf it enters so, and the walk of all lanes the leaves that few of its lanes
// enter, lane by lane. Compiled once per instruction set, like the walks that include it,
// hence the guard that flips with each pass.
#if defined(SEARCH_LEAF_TEST_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SEARCH_LEAF_TEST_INL_H_
#undef SEARCH_LEAF_TEST_INL_H_
#else
#define SEARCH_LEAF_TEST_INL_H_
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

#include "search/hierarchy_layout.h"
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {
namespace {

// The spheres of one leaf against the ray: per lane the smallest computed root at least
// tMin (the near root, else the far one), by the operations of the sphere's own test in the
// same order; a root within [tMin, best] replaces the best when smaller, or equal and of a
// later sphere.
HWY_INLINE void TestLeaf(const Leaf& leaf, const std::int32_t* indices, const double origin[3], const double direction[3],
                         double a, double tMin, double& best, std::int64_t& bestIndex) {
    namespace hn = hwy::HWY_NAMESPACE;
    constexpr hn::CappedTag<double, leafWidth> dd;  // all eight in one vector of 512 bits
    const auto zero = hn::Zero(dd);
    for (std::size_t offset = 0; offset < leafWidth; offset += hn::Lanes(dd)) {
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
        const auto vMin = hn::Set(dd, tMin);
        // A near root above the bound needs no look at the far one: with a > 0 it is larger.
        // The far root, a division, only where some sphere the ray meets needs it: a ray
        // leaving a surface, or inside a sphere.
        const auto nearTaken = hn::Ge(nearRoot, vMin);
        auto root = nearRoot;
        if (!hn::AllFalse(dd, hn::AndNot(nearTaken, meets))) {
            const auto farRoot = hn::Div(hn::Add(minusHalfB, sqrtDiscriminant), va);
            root = hn::IfThenElse(nearTaken, nearRoot, farRoot);
        }
        const auto accepted = hn::And(meets, hn::And(hn::Ge(root, vMin), hn::Le(root, hn::Set(dd, best))));
        if (hn::AllFalse(dd, accepted)) {
            continue;
        }
        HWY_ALIGN double roots[leafWidth];
        hn::Store(root, dd, roots);
        std::uint8_t bits[8] = {0};
        hn::StoreMaskBits(dd, accepted, bits);
        for (unsigned rest = bits[0]; rest != 0; rest &= rest - 1) {
            const int lane = std::countr_zero(rest);
            const double candidate = roots[lane];
            const std::int64_t index = indices[offset + static_cast<std::size_t>(lane)];
            if (Beats(candidate, best, index > bestIndex)) {
                best = candidate;
                bestIndex = index;
            }
        }
    }
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
