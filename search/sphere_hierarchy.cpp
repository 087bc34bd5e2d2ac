// SPDX-License-Identifier: Apache-2.0
#include "search/sphere_hierarchy.h"

#include <utility>

#include "calc/number.h"
#include "objects/sphere.h"
#include "search/nearest-inl.h"
#include "simd/variant.h"

namespace search {

// The sphere list must be complete before the boxes are built, since the BoxHierarchy constructor
// reads it through the cast of this object. The four arrays are moved in, not copied.
SphereHierarchy::SphereHierarchy(common::LargeArray<double> centerX, common::LargeArray<double> centerY,
                                 common::LargeArray<double> centerZ, common::LargeArray<double> radius,
                                 std::int64_t buildThreads)
    : SphereList(std::move(centerX), std::move(centerY), std::move(centerZ), std::move(radius)),
      BoxHierarchy(static_cast<const SphereList&>(*this), buildThreads) {
    // The widest variant of the walk of one ray that this processor runs.
    static const Search widest = simd::FirstRunnable(SearchVariants());
    // The choice is made once, when the first hierarchy is constructed, and shared by later ones.
    search_ = widest;
}

bool SphereHierarchy::TakesRay(const emitters::Ray& ray, double tMin, double tMax) {
    const calc::Vec3 o = ray.Origin;
    const calc::Vec3 v = ray.Direction;
    return rules::TakesRay<calc::DoubleMath>(o.X, o.Y, o.Z, v.X, v.Y, v.Z, tMin, tMax);
}

// Takes the walk from the caller instead of search_, so the processor must be able to run the
// variant passed. Rays the boxes cannot take never reach it: NearestOfRay searches those in list
// order.
bool SphereHierarchy::NearestWith(Search search, const emitters::Ray& ray, double tMin, double tMax, double& root,
                                  std::int64_t& index) const {
    return NearestOfRay(*this, search, ray, tMin, tMax, root, index);
}

// Materials are matched to spheres by position, so there must be one for each sphere index.
SphereWorld::SphereWorld(std::shared_ptr<const SphereHierarchy> hierarchy,
                         std::vector<std::shared_ptr<const common::Material>> materials)
    : hierarchy_(std::move(hierarchy)), materials_(std::move(materials)) {}

bool SphereWorld::Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const {
    // Both stay unset until Nearest reports a hit, so they are read only after the check below.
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
