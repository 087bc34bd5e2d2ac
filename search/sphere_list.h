// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/large_array.h"
#include "emitters/ray.h"
#include "objects/sphere.h"

namespace search {

// The spheres of a world as values, in list order, and their search in that order: the
// reference that every other search answers exactly as, bit for bit, and falls back to for
// the rays it cannot take.
class SphereList {
public:
    // The spheres' centres and radii, in list order; all four the same length.
    SphereList(common::LargeArray<double> centerX, common::LargeArray<double> centerY,
               common::LargeArray<double> centerZ, common::LargeArray<double> radius);

    std::int64_t Size() const { return static_cast<std::int64_t>(CenterX.size()); }

    // The nearest hit as an in-order HitList of the same spheres finds it: every sphere in
    // list order, the upper bound shrinking to each accepted root, so that on equal roots the
    // later sphere wins. True, with the root and the sphere's index, when a sphere is hit
    // within [tMin, tMax].
    bool InOrder(const emitters::Ray& ray, double tMin, double tMax, double& root, std::int64_t& index) const;

    // The memory the values hold.
    std::size_t Bytes() const;

    // Each array in list order. RadiusSquared is Radius * Radius rounded once, as the sphere's
    // own test rounds it.
    const common::LargeArray<double> CenterX, CenterY, CenterZ, Radius, RadiusSquared;
};

// In the header, so that the searches that fall back to it (SphereHierarchy::Nearest) have it
// inlined: a small world searches nothing else.
inline bool SphereList::InOrder(const emitters::Ray& ray, double tMin, double tMax, double& root,
                                std::int64_t& index) const {
    double best = tMax;
    std::int64_t bestIndex = -1;
    for (std::size_t i = 0; i < CenterX.size(); ++i) {
        double candidate;
        if (objects::SphereRoot(ray, {CenterX[i], CenterY[i], CenterZ[i]}, RadiusSquared[i], tMin, best, candidate)) {
            best = candidate;
            bestIndex = static_cast<std::int64_t>(i);
        }
    }
    if (bestIndex < 0) {
        return false;
    }
    root = best;
    index = bestIndex;
    return true;
}

}  // namespace search
