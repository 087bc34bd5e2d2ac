// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cmath>
#include <memory>

#include "calc/vec3.h"
#include "canvas/intersectable.h"
#include "common/material.h"

namespace objects {

// The root a sphere's hit test reports, from its centre and its squared radius (rounded
// once, as Radius * Radius): true and `root` set when the ray meets the sphere within [tMin,
// tMax]. Every search of spheres computes its roots through this or, lane by lane, through
// the very same operations, which is what lets them all report the same bits.
// Mirrored in search/lane_sphere_tests-inl.h (Roots).
inline bool SphereRoot(const emitters::Ray& r, calc::Vec3 center, double radiusSquared, double tMin, double tMax,
                       double& root) {
    // Half-b form of the quadratic: the factors 2 and 4 cancel, saving two roundings.
    calc::Vec3 originCenter = r.Origin.Sub(center);
    double a = r.Direction.LengthSquared();
    double halfB = calc::Dot(originCenter, r.Direction);
    double c = originCenter.LengthSquared() - radiusSquared;
    double discriminant = halfB * halfB - a * c;
    // A tangent ray (discriminant exactly 0) still counts as a hit.
    if (discriminant < 0) {
        return false;
    }
    double sqrtDiscriminant = std::sqrt(discriminant);

    // Both bounds are inclusive: the hit list relies on a root equal to its upper bound
    // being accepted, so that on a tie the later object wins.
    root = (-halfB - sqrtDiscriminant) / a;
    if (root < tMin || root > tMax) {
        // Try the farther root
        root = (-halfB + sqrtDiscriminant) / a;
        if (root < tMin || root > tMax) {
            return false;
        }
    }
    return true;
}

// Fills all five fields of `record` for a hit of the sphere (center, radius) at ray parameter
// `root`, as a sphere's own hit test fills it.
// Mirrored in renderer/lane_scatter-inl.h (FillRecord).
inline void FillSphereRecord(const emitters::Ray& r, double root, calc::Vec3 center, double radius,
                             const common::Material* material, common::HitRecord& record) {
    record.T = root;
    record.HitPoint = r.At(record.T);
    // Dividing by the signed radius turns the outward normal inwards for a negative radius.
    calc::Vec3 outwardNormal = record.HitPoint.Sub(center).DivScalar(radius);
    record.SetFaceNormal(r, outwardNormal);
    record.Material = material;
}

// The only geometric primitive. A negative radius turns the outward normal inwards.
class Sphere : public canvas::Intersectable {
public:
    Sphere() = default;
    Sphere(calc::Vec3 center, double radius, std::shared_ptr<const common::Material> material)
        : Center(center), Radius(radius), Material(std::move(material)) {}

    // Both bounds are inclusive; a miss writes nothing into `record`.
    bool Hit(const emitters::Ray& r, double tMin, double tMax, common::HitRecord& record) const override;

    // The root Hit reports, without filling a record: true and `root` set when the ray
    // meets the sphere within [tMin, tMax].
    bool Root(const emitters::Ray& r, double tMin, double tMax, double& root) const {
        return SphereRoot(r, Center, Radius * Radius, tMin, tMax, root);
    }

    // Fills all five fields of `record` for a hit at ray parameter `root`.
    void FillRecord(const emitters::Ray& r, double root, common::HitRecord& record) const {
        // A plain pointer, so the hot path does no reference counting; the sphere keeps the
        // material alive.
        FillSphereRecord(r, root, Center, Radius, Material.get(), record);
    }

    calc::Vec3 Center;
    double Radius = 0;
    // Shared with the scene and other spheres; may be empty for a scene sphere of an unknown
    // material type.
    std::shared_ptr<const common::Material> Material;
};

std::shared_ptr<Sphere> NewSphere(calc::Vec3 center, double radius, std::shared_ptr<const common::Material> material);

}  // namespace objects
