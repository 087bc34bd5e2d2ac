// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/hitlist.h"
#include "canvas/intersectable.h"
#include "objects/sphere.h"

namespace objects {

// The world's spheres as one Intersectable that answers every Hit with exactly the bits an
// in-order HitList of the same spheres gives, while testing only a few of them.
//
// Why the answer cannot differ: for a ray that meets sphere i, the list reports the
// smallest of its two computed roots that is at least tMin, and accepts it when it is at
// most the upper bound, which shrinks to each accepted root. So the list's answer is the
// sphere with the smallest such root, a tie going to the later sphere, whatever order the
// spheres are visited in. The set computes each root with the very operations of
// Sphere::Hit, four spheres at a time, prunes with a bounding-volume hierarchy whose boxes
// are padded well beyond the rounding error of a computed root, and fills the record from
// the winner alone. Rays for which that reasoning does not hold (a zero-length or huge
// direction, a NaN root, NaN bounds) are handed to the in-order list itself.
class SphereSet final : public canvas::Intersectable {
public:
    explicit SphereSet(std::vector<std::shared_ptr<const Sphere>> spheres);

    bool Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const override;

    // The same spheres in the same order, searched one after another.
    const canvas::HitList& InOrder() const { return inOrder_; }

    // Four spheres side by side, one lane each. Unused lanes have a squared radius of -inf,
    // which makes their discriminant -inf and their roots NaN, so they never report one.
    struct alignas(32) Block {
        double CenterX[4];
        double CenterY[4];
        double CenterZ[4];
        double RadiusSquared[4];
        std::int32_t Index[4];
    };

    // A leaf of the hierarchy: up to eight spheres in list order, which the tie rule of a
    // block relies on.
    struct Leaf {
        Block Blocks[2];
        int BlockCount;
    };

    // Up to four children of a hierarchy node: their boxes, in the order min X, Y, Z, max
    // X, Y, Z, and what they are (>= 0: a node; < 0: the leaf ~child). Unused lanes
    // have an empty box (min +inf, max -inf), which no ray enters.
    struct alignas(32) Node {
        double Bounds[6][4];
        std::int32_t Child[4];
        // Per octant of the ray's direction (bit 0 set: X negative, bit 1: Y, bit 2: Z), the
        // four lanes from farthest to nearest, two bits each, the first in the lowest bits.
        std::uint8_t FarToNear[8];
    };

private:
    void Build(const std::vector<std::shared_ptr<const Sphere>>& spheres);


    canvas::HitList inOrder_;
    // Copies of the list's spheres side by side, sharing their materials, which fill the
    // record of a winner one memory access sooner than the list's own objects.
    std::vector<Sphere> spheres_;
    // The indices of the spheres tested for every ray, in list order: large spheres such as
    // the ground, whose boxes would swallow the hierarchy, spheres too large or not finite
    // to bound the rounding error of, and all spheres of a scene too small to be worth a
    // hierarchy.
    std::vector<std::int32_t> direct_;
    // The hierarchy over the other spheres; nodes_[0] is the root when it is not empty.
    std::vector<Node> nodes_;
    std::vector<Leaf> leaves_;
    // The largest |centre component| + |radius| among the spheres of the hierarchy: with the
    // ray's origin it bounds how far a computed root may stray from the exact sphere.
    double extent_ = 0;
};

std::shared_ptr<SphereSet> NewSphereSet(std::vector<std::shared_ptr<const Sphere>> spheres);

}  // namespace objects
