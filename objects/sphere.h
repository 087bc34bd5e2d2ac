// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cmath>
#include <memory>

#include "calc/number.h"
#include "calc/vec3.h"
#include "canvas/intersectable.h"
#include "common/material.h"

namespace objects {

namespace rules {
#include "objects/sphere_rules-inl.h"
}  // namespace rules

// The root a sphere's hit test reports, from its centre and its squared radius (rounded
// once, as Radius * Radius): true and `root` set when the ray meets the sphere within [tMin,
// tMax]. Both bounds are inclusive: the hit list relies on a root equal to its upper bound
// being accepted, so that on a tie the later object wins. The rules are those of
// sphere_rules-inl.h, which every search of spheres computes through, lane by lane or not.
inline bool SphereRoot(const emitters::Ray& r, calc::Vec3 center, double radiusSquared, double tMin, double tMax,
                       double& root) {
    using Math = calc::DoubleMath;
    const double a = r.Direction.LengthSquared();
    const rules::SphereQuadratic<Math> quadratic =
        rules::QuadraticOf<Math>(r.Origin, r.Direction, a, center, radiusSquared);
    if (quadratic.Misses()) {
        return false;
    }
    const rules::RootChoice<Math> choice = rules::RootOf<Math>(quadratic, a, tMin, tMax);
    root = choice.Root;
    return !choice.Out;
}

// Fills all five fields of `record` for a hit of the sphere (center, radius) at ray parameter
// `root`, as a sphere's own hit test fills it.
inline void FillSphereRecord(const emitters::Ray& r, double root, calc::Vec3 center, double radius,
                             const common::Material* material, common::HitRecord& record) {
    record.T = root;
    record.HitPoint = r.At(record.T);
    record.SetFaceNormal(r, rules::OutwardNormalOf<calc::DoubleMath>(record.HitPoint, center, radius));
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
