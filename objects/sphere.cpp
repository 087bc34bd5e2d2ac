// SPDX-License-Identifier: Apache-2.0
#include "objects/sphere.h"

namespace objects {

bool Sphere::Hit(const emitters::Ray& r, double tMin, double tMax, common::HitRecord& record) const {
    double root;
    // Root may overwrite its output even on a miss, so the value stays local until accepted.
    if (!Root(r, tMin, tMax, root)) {
        return false;
    }
    FillRecord(r, root, record);
    return true;
}

std::shared_ptr<Sphere> NewSphere(calc::Vec3 center, double radius, std::shared_ptr<const common::Material> material) {
    // Moving hands over the caller's reference without another count change; an empty material is
    // stored as it is.
    return std::make_shared<Sphere>(center, radius, std::move(material));
}

}  // namespace objects
