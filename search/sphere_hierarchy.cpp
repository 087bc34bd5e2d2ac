// SPDX-License-Identifier: Apache-2.0
#include "search/sphere_hierarchy.h"

#include <utility>

#include "objects/sphere.h"
#include "simd/variants.h"

// The nearest-hit sequence of one ray, and the rules of the walks, in the build's baseline
// instruction set, which every processor runs.
#include <hwy/highway.h>

#include "search/nearest-inl.h"

namespace search {

SphereHierarchy::SphereHierarchy(common::LargeArray<double> centerX, common::LargeArray<double> centerY,
                                 common::LargeArray<double> centerZ, common::LargeArray<double> radius)
    : SphereList(std::move(centerX), std::move(centerY), std::move(centerZ), std::move(radius)),
      BoxHierarchy(static_cast<const SphereList&>(*this)) {
    // The widest variant of the walk of one ray that this processor runs.
    static const Search widest = simd::FirstRunnable(SearchVariants());
    search_ = widest;
}

bool SphereHierarchy::TakesRay(const emitters::Ray& ray, double tMin, double tMax) {
    return HWY_STATIC_DISPATCH(TakesRayOf)(ray, tMin, tMax);
}

bool SphereHierarchy::NearestWith(Search search, const emitters::Ray& ray, double tMin, double tMax, double& root,
                                  std::int64_t& index) const {
    return HWY_STATIC_DISPATCH(NearestOfRay)(*this, search, ray, tMin, tMax, root, index);
}

SphereWorld::SphereWorld(std::shared_ptr<const SphereHierarchy> hierarchy,
                         std::vector<std::shared_ptr<const common::Material>> materials)
    : hierarchy_(std::move(hierarchy)), materials_(std::move(materials)) {}

bool SphereWorld::Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const {
    double root;
    std::int64_t index;
    if (!hierarchy_->Nearest(ray, tMin, tMax, root, index)) {
        return false;
    }
    const auto at = static_cast<std::size_t>(index);
    const SphereHierarchy& spheres = *hierarchy_;
    objects::FillSphereRecord(ray, root, {spheres.CenterX[at], spheres.CenterY[at], spheres.CenterZ[at]},
                              spheres.Radius[at], materials_[at].get(), record);
    return true;
}

}  // namespace search
