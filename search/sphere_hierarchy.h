// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "canvas/intersectable.h"
#include "common/large_array.h"
#include "common/material.h"
#include "emitters/ray.h"
#include "search/hierarchy_layout.h"

namespace search {

// The spheres of a world, in list order, with a hierarchy of boxes over them: every search
// answers exactly what an in-order HitList of the same spheres answers, bit for bit, while
// testing only a few of them. Both engines search one instance: the scalar engine one ray
// at a time (one_ray_walk.cpp), the lane engine all lanes together or each lane's ray on
// its own (lane_walk-inl.h).
//
// Why the answer cannot differ: the walks compute each root with the very operations of the
// sphere's own test, prune with boxes padded well beyond the rounding error of a computed
// root, and keep the winner by the list's own rule (Beats, hierarchy_layout.h), whatever
// order they visit the spheres in. Rays for which the reasoning does not hold (a NaN root
// among the spheres tested in order, a zero or huge direction component, huge coordinates,
// NaN bounds) search the whole list in order.
class SphereHierarchy {
public:
    // One compiled instruction set of the walk of one ray through the boxes.
    using Search = void (*)(const SphereHierarchy& hierarchy, const emitters::Ray* rays, int count, double tMin,
                            double* best, std::int64_t* bestIndex);

    // The spheres' centres and radii, in list order; all four the same length. The search
    // is the widest variant this processor runs. A large world is built on up to
    // `buildThreads` threads, or on fewer when no more can start; the hierarchy is the same
    // for every count.
    SphereHierarchy(common::LargeArray<double> centerX, common::LargeArray<double> centerY,
                    common::LargeArray<double> centerZ, common::LargeArray<double> radius,
                    std::int64_t buildThreads = 1);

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
    // Whether the boxes may be searched for this ray: see TakesRay in hierarchy_layout.h.
    static bool TakesRay(const emitters::Ray& ray, double tMin, double tMax);
    // Lowers each (best[k], bestIndex[k]) to the boxed spheres' answer for rays[k] by the
    // list's rule (Beats): a root within [tMin, best] replaces the best when it is smaller,
    // or equal and its sphere later in the list. For rays TakesRay accepts, with `best`
    // neither NaN nor, from the direct spheres, a NaN root; bestIndex is -1 while nothing is
    // hit. At most mostRays rays: each ray's answer is its own, but their walks take turns
    // and overlap their waits for memory.
    static constexpr int mostRays = 8;
    void SearchBoxes(const emitters::Ray* rays, int count, double tMin, double* best, std::int64_t* bestIndex) const {
        search_(*this, rays, count, tMin, best, bestIndex);
    }

    // The shape of the hierarchy, for tests that check what a scene exercises.
    std::int64_t InnerNodeCount() const { return static_cast<std::int64_t>(nodes_.size()); }
    std::int64_t LeafCount() const { return static_cast<std::int64_t>(leaves_.size()); }
    // The memory held: the list's values, the tree and its leaves.
    std::size_t Bytes() const;

    // The list's values, each array in list order. RadiusSquared is Radius * Radius rounded
    // once, as the sphere's own test rounds it.
    const common::LargeArray<double> CenterX, CenterY, CenterZ, Radius, RadiusSquared;

    // The hierarchy, laid out as hierarchy_layout.h describes, for the walks.
    //
    // |centre component| + |radius| of the boxed spheres at most: with the ray's origin it
    // bounds the rounding errors the boxes are padded for.
    double Extent() const { return extent_; }
    const Node* Nodes() const { return nodes_.data(); }
    const Leaf* Leaves() const { return leaves_.data(); }
    const std::int32_t* LeafIndices() const { return leafIndices_.data(); }

    // One compiled instruction set of the walk of one ray.
    struct SearchVariant {
        const char* Name;
        bool Supported;  // by the processor running this program
        Search Function;
    };
    // Every compiled variant of the walk of one ray, widest first, the portable one last;
    // they all give the same answer.
    static std::vector<SearchVariant> SearchVariants();
    // Nearest through a chosen variant of the search, for tests.
    bool NearestWith(Search search, const emitters::Ray& ray, double tMin, double tMax, double& root,
                     std::int64_t& index) const;

private:
    // Every sphere in list order, with the bound shrinking as in the list.
    bool InOrder(const emitters::Ray& ray, double tMin, double tMax, double& root, std::int64_t& index) const;

    std::vector<std::int64_t> direct_;
    // nodes_[0] is the root when there are boxes.
    common::LargeArray<Node> nodes_;
    common::LargeArray<Leaf> leaves_;
    common::LargeArray<std::int32_t> leafIndices_;
    double extent_ = 0;
    Search search_;

    friend class HierarchyBuilder;
};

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

// Worlds of at most this many spheres are searched by all lanes together, larger ones lane
// by lane (see FindNearest in lane_walk-inl.h). Measured in samples per processor-second,
// one walk against the other: the 477-sphere scene 2.1x for all lanes together; clouds of
// small spheres as dense as the million-sphere scene 1.26x lane by lane at 10,000 spheres,
// 1.48x at 100,000, 1.65x at 1,000,000.
inline constexpr std::int64_t laneSearchTogetherLargest = 2000;

}  // namespace search
