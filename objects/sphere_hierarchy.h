// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "calc/vec3.h"
#include "canvas/intersectable.h"
#include "common/material.h"
#include "emitters/ray.h"

namespace objects {

// The spheres of a world, in list order, with a hierarchy of boxes over them: every search
// answers exactly what an in-order HitList of the same spheres answers, bit for bit, while
// testing only a few of them. Both engines search one instance: the scalar engine one ray
// at a time, the lane engine each lane's ray on its own.
//
// Why the answer cannot differ: for a ray that meets sphere i, the list reports the
// smallest of its two computed roots that is at least tMin, and accepts it when it is at
// most the upper bound, which shrinks to each accepted root. So, as long as no root is NaN,
// the list's answer is the sphere with the smallest such root, a tie going to the later
// sphere, whatever order the spheres are visited in. The search computes each root with the
// very operations of the sphere's own test, prunes with boxes padded well beyond the
// rounding error of a computed root, and keeps the winner by that rule. Rays for which the
// reasoning does not hold (a NaN root among the spheres tested in order, a zero or huge
// direction component, huge coordinates, NaN bounds) search the whole list in order.
class SphereHierarchy {
public:
    // One compiled instruction set of the search through the boxes.
    using Search = void (*)(const SphereHierarchy& hierarchy, const emitters::Ray* rays, int count, double tMin,
                            double* best, std::int64_t* bestIndex);

    // The spheres' centres and radii, in list order; all four the same length. `search` is
    // the variant of the search to use, one that this processor runs (SearchTargets).
    SphereHierarchy(std::vector<double> centerX, std::vector<double> centerY, std::vector<double> centerZ,
                    std::vector<double> radius, Search search);

    std::int64_t Size() const { return static_cast<std::int64_t>(CenterX.size()); }

    // The nearest hit as the in-order list finds it: true, with the root and the sphere's
    // index, when a sphere is hit within [tMin, tMax].
    bool Nearest(const emitters::Ray& ray, double tMin, double tMax, double& root, std::int64_t& index) const {
        return NearestWith(search_, ray, tMin, tMax, root, index);
    }

    // The parts of Nearest, for a search that tests the direct spheres and the rays the boxes
    // cannot take itself (the lane engine, all lanes at once).
    //
    // Whether the boxes hold any sphere; without them every sphere is tested in order.
    bool HasBoxes() const { return !nodes_.empty(); }
    // The spheres outside the boxes, in list order, tested for every ray before the boxes:
    // the ground and others too large, too far out or not finite to box well.
    std::span<const std::int64_t> Direct() const { return direct_; }
    // Whether the boxes may be searched for this ray: see SearchBoxes.
    static bool TakesRay(const emitters::Ray& ray, double tMin, double tMax);
    // Lowers (best, bestIndex) to the boxed spheres' answer by the list's rule: a root
    // within [tMin, best] replaces the best when it is smaller, or equal and its sphere
    // later in the list. For rays TakesRay accepts, with `best` neither NaN nor, from the
    // direct spheres, a NaN root; bestIndex is -1 while nothing is hit.
    void SearchBoxes(const emitters::Ray& ray, double tMin, double& best, std::int64_t& bestIndex) const {
        search_(*this, &ray, 1, tMin, &best, &bestIndex);
    }
    // SearchBoxes for `count` rays at once, at most mostRays: each ray's answer is its own,
    // but their walks overlap their waits for memory.
    static constexpr int mostRays = 8;
    void SearchBoxes(const emitters::Ray* rays, int count, double tMin, double* best, std::int64_t* bestIndex) const {
        search_(*this, rays, count, tMin, best, bestIndex);
    }

    // The shape of the hierarchy, for tests that check what a scene exercises.
    std::int64_t InnerNodeCount() const { return static_cast<std::int64_t>(nodes_.size()); }
    std::int64_t LeafCount() const { return static_cast<std::int64_t>(leaves_.size()); }
    // The memory held: the list's values, the tree and its leaves.
    std::size_t Bytes() const;

    // Rays whose coordinates, and boxed spheres whose |centre| + |radius|, stay within this
    // magnitude keep every root finite (squares stay below 2^410) and every box bound within
    // single precision.
    static constexpr double largestCoordinate = 0x1p100;
    // Each direction component at least this large keeps its reciprocal a normal single
    // precision number and the squared length far from underflow.
    static constexpr double smallestComponent = 0x1p-100;

    // The list's values, each array in list order. RadiusSquared is Radius * Radius rounded
    // once, as the sphere's own test rounds it.
    const std::vector<double> CenterX, CenterY, CenterZ, Radius, RadiusSquared;

    // Layout of the hierarchy, shared with the search in sphere_hierarchy_search.cpp.
    //
    // Up to eight boxed spheres side by side, in the lanes of one AVX-512 vector (two of
    // AVX2): four cache lines. Eight rather than four measured 7 % faster on the 477-sphere
    // scene and 13 % on the million spheres: a level of nodes fewer costs more than the
    // spheres tested in vain.
    // Unused lanes have a squared radius of -inf, which makes their discriminant -inf: they
    // never report a root. Their indices in the list, needed only for a hit, lie apart, in
    // LeafIndices() from leafWidth * leaf on (-1 for unused lanes).
    static constexpr int leafWidth = 8;
    struct alignas(64) Leaf {
        double CenterX[leafWidth];
        double CenterY[leafWidth];
        double CenterZ[leafWidth];
        double RadiusSquared[leafWidth];
    };
    // Up to eight children, whose boxes one vector instruction tests against a ray: bounds
    // in single precision, rows min X, Y, Z, max X, Y, Z, and the children (>= 0: a node;
    // < 0: the leaf ~child). Unused lanes have an empty box (min +inf, max -inf).
    static constexpr int nodeWidth = 8;
    struct alignas(64) Node {
        float Bounds[6][nodeWidth];
        std::int32_t Child[nodeWidth];
    };
    // The padding of the boxes in every search: see sphere_hierarchy_search.cpp.
    static constexpr double relativePadding = 0x1p-16;
    static constexpr double absolutePadding = 0x1p-100;
    // Pending children of a search: a node pushes at most eight and pops one, and the
    // builder keeps the hierarchy at most 80 nodes deep.
    static constexpr int stackSize = 8 * 80;
    // |centre component| + |radius| of the boxed spheres at most: with the ray's origin it
    // bounds the rounding errors the boxes are padded for.
    double Extent() const { return extent_; }
    const Node* Nodes() const { return nodes_.data(); }
    const Leaf* Leaves() const { return leaves_.data(); }
    const std::int32_t* LeafIndices() const { return leafIndices_.data(); }

    struct SearchTarget {
        const char* Name;
        // The wide instruction set it needs (AVX2, or AVX-512), if any: which ones this
        // processor runs is the renderer's to tell (renderer/instruction_sets.h).
        bool NeedsAvx2;
        bool NeedsAvx3;
        Search Function;
    };
    // Every compiled variant of SearchBoxes, widest first; they all give the same answer.
    static std::vector<SearchTarget> SearchTargets();
    // Nearest through a chosen variant of the search, for tests.
    bool NearestWith(Search search, const emitters::Ray& ray, double tMin, double tMax, double& root,
                     std::int64_t& index) const;

private:
    // Every sphere in list order, with the bound shrinking as in the list.
    bool InOrder(const emitters::Ray& ray, double tMin, double tMax, double& root, std::int64_t& index) const;

    std::vector<std::int64_t> direct_;
    // nodes_[0] is the root when there are boxes.
    std::vector<Node> nodes_;
    std::vector<Leaf> leaves_;
    std::vector<std::int32_t> leafIndices_;
    double extent_ = 0;
    Search search_;

    friend class HierarchyBuilder;
};

// The largest single precision number at most x, and the smallest at least x: the bounds
// of the hierarchy's boxes and searches, rounded outwards. Values beyond single precision
// become the infinity on their side or the largest finite number.
inline float FloatBelow(double x) {
    constexpr float largest = std::numeric_limits<float>::max();
    if (x < -largest || x > largest) {
        return x < 0 ? -std::numeric_limits<float>::infinity() : largest;
    }
    float f = static_cast<float>(x);
    return static_cast<double>(f) > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

inline float FloatAbove(double x) {
    return -FloatBelow(-x);
}

// The world's spheres with their materials as one Intersectable, searched through a
// hierarchy that it may share with the lane engine: every Hit fills exactly the record an
// in-order HitList of the same spheres fills.
class SphereWorld final : public canvas::Intersectable {
public:
    // One material per sphere of the hierarchy, in its order; null for none.
    SphereWorld(std::shared_ptr<const SphereHierarchy> hierarchy,
                std::vector<std::shared_ptr<const common::Material>> materials);

    bool Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const override;

    const SphereHierarchy& Hierarchy() const { return *hierarchy_; }

private:
    std::shared_ptr<const SphereHierarchy> hierarchy_;
    std::vector<std::shared_ptr<const common::Material>> materials_;
};

}  // namespace objects
