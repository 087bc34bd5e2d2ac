// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/intersectable.h"
#include "common/large_array.h"
#include "common/material.h"
#include "emitters/ray.h"
#include "search/box_hierarchy.h"
#include "search/sphere_list.h"
#include "simd/variant.h"

namespace search {

// The spheres of a world (the list: sphere_list.h) with the boxes over them (the hierarchy:
// box_hierarchy.h, built in hierarchy_builder.cpp), and the chosen walk through the boxes:
// every search answers exactly what an in-order HitList of the same spheres answers, bit for
// bit, while testing only a few of them. Both engines search one instance, through the one
// sequence of nearest-inl.h: the scalar engine one ray at a time, the walk of one ray in
// one_ray_walk.cpp; the lane engine all lanes together (lane_box_walk-inl.h) or each lane's
// ray on its own (lane_handoff-inl.h).
//
// Why the answer cannot differ: the walks compute each root with the very operations of the
// sphere's own test, prune with boxes padded well beyond the rounding error of a computed
// root, and keep the winner by the list's own rule (Beats, hierarchy_layout.h), whatever
// order they visit the spheres in. Rays for which the reasoning does not hold (a NaN root
// among the spheres tested in order, a zero or huge direction component, huge coordinates,
// NaN bounds) search the whole list in order.
class SphereHierarchy : public SphereList, public BoxHierarchy {
public:
    // One compiled instruction set of the walk of one ray through the boxes: see SearchBoxes.
    using Search = void (*)(const BoxHierarchy& hierarchy, const emitters::Ray* rays, int count, double tMin,
                            double* best, std::int64_t* bestIndex);
    using SearchVariant = simd::Variant<Search>;

    // The spheres' centres and radii, in list order; all four the same length. The search
    // is the widest variant this processor runs. A large world is built on up to
    // `buildThreads` threads, or on fewer when no more can start; the hierarchy is the same
    // for every count.
    SphereHierarchy(common::LargeArray<double> centerX, common::LargeArray<double> centerY,
                    common::LargeArray<double> centerZ, common::LargeArray<double> radius,
                    std::int64_t buildThreads = 1);

    // The nearest hit as the in-order list finds it: true, with the root and the sphere's
    // index, when a sphere is hit within [tMin, tMax].
    bool Nearest(const emitters::Ray& ray, double tMin, double tMax, double& root, std::int64_t& index) const {
        return NearestWith(search_, ray, tMin, tMax, root, index);
    }

    // Whether the boxes may be searched for this ray: see TakesRay in hierarchy_layout.h.
    static bool TakesRay(const emitters::Ray& ray, double tMin, double tMax);
    // Lowers each (best[k], bestIndex[k]) to the boxed spheres' answer for rays[k] by the
    // list's rule (Beats): a root within [tMin, best] replaces the best when it is smaller,
    // or equal and its sphere later in the list. For rays TakesRay accepts, with `best`
    // neither NaN nor, from the direct spheres, a NaN root; bestIndex is -1 while nothing is
    // hit. Each ray is walked on its own; several in one call spare the calls through the
    // variant's pointer.
    void SearchBoxes(const emitters::Ray* rays, int count, double tMin, double* best, std::int64_t* bestIndex) const {
        search_(*this, rays, count, tMin, best, bestIndex);
    }

    // The memory held: the list's values, the tree and its leaves.
    std::size_t Bytes() const { return SphereList::Bytes() + BoxHierarchy::Bytes(); }

    // Every compiled variant of the walk of one ray, widest first, the portable one last;
    // they all give the same answer.
    static std::vector<SearchVariant> SearchVariants();
    // Nearest through a chosen variant of the search, for tests.
    bool NearestWith(Search search, const emitters::Ray& ray, double tMin, double tMax, double& root,
                     std::int64_t& index) const;

private:
    Search search_;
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
// by lane (see FindNearest in nearest-inl.h). Measured in samples per processor-second,
// one walk against the other: the 477-sphere scene 2.1x for all lanes together; clouds of
// small spheres as dense as the million-sphere scene 1.26x lane by lane at 10,000 spheres,
// 1.48x at 100,000, 1.65x at 1,000,000.
inline constexpr std::int64_t laneSearchTogetherLargest = 2000;

}  // namespace search
