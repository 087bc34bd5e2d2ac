#include "objects/sphere.h"

namespace objects {

// Filled in with the geometry work; this keeps the tree building until then.
bool Sphere::Hit(const emitters::Ray&, double, double, common::HitRecord&) const { return false; }

std::shared_ptr<Sphere> NewSphere(calc::Vec3 center, double radius, std::shared_ptr<const common::Material> material) {
    return std::make_shared<Sphere>(center, radius, std::move(material));
}

}  // namespace objects
