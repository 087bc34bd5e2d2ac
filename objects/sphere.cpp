#include "objects/sphere.h"

#include <cmath>

namespace objects {

bool Sphere::Hit(const emitters::Ray& r, double tMin, double tMax, common::HitRecord& record) const {
    // Half-b form of the quadratic: the factors 2 and 4 cancel, saving two roundings.
    calc::Vec3 originCenter = r.Origin.Sub(Center);
    double a = r.Direction.LengthSquared();
    double halfB = calc::Dot(originCenter, r.Direction);
    double c = originCenter.LengthSquared() - Radius * Radius;
    double discriminant = halfB * halfB - a * c;
    // A tangent ray (discriminant exactly 0) still counts as a hit.
    if (discriminant < 0) {
        return false;
    }
    double sqrtDiscriminant = std::sqrt(discriminant);

    // Both bounds are inclusive: the hit list relies on a root equal to its upper bound
    // being accepted, so that on a tie the later object wins.
    double root = (-halfB - sqrtDiscriminant) / a;
    if (root < tMin || root > tMax) {
        // Try the farther root
        root = (-halfB + sqrtDiscriminant) / a;
        if (root < tMin || root > tMax) {
            return false;
        }
    }

    record.T = root;
    record.HitPoint = r.At(record.T);
    // Dividing by the signed radius turns the outward normal inwards for a negative radius.
    calc::Vec3 outwardNormal = record.HitPoint.Sub(Center).DivScalar(Radius);
    record.SetFaceNormal(r, outwardNormal);
    // A plain pointer, so the hot path does no reference counting; the sphere keeps the
    // material alive.
    record.Material = Material.get();
    return true;
}

std::shared_ptr<Sphere> NewSphere(calc::Vec3 center, double radius, std::shared_ptr<const common::Material> material) {
    return std::make_shared<Sphere>(center, radius, std::move(material));
}

}  // namespace objects
