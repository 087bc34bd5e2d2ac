#pragma once

#include <memory>

#include "calc/vec3.h"
#include "canvas/intersectable.h"
#include "common/material.h"

namespace objects {

// The only geometric primitive. A negative radius turns the outward normal inwards.
class Sphere : public canvas::Intersectable {
public:
    Sphere() = default;
    Sphere(calc::Vec3 center, double radius, std::shared_ptr<const common::Material> material)
        : Center(center), Radius(radius), Material(std::move(material)) {}

    // Both bounds are inclusive; a miss writes nothing into `record`.
    bool Hit(const emitters::Ray& r, double tMin, double tMax, common::HitRecord& record) const override;

    // Fills all five fields of `record` for a hit at ray parameter `root`. Hit and the
    // sphere set share it, so a hit found either way leaves the same bits in the record.
    void FillRecord(const emitters::Ray& r, double root, common::HitRecord& record) const {
        record.T = root;
        record.HitPoint = r.At(record.T);
        // Dividing by the signed radius turns the outward normal inwards for a negative radius.
        calc::Vec3 outwardNormal = record.HitPoint.Sub(Center).DivScalar(Radius);
        record.SetFaceNormal(r, outwardNormal);
        // A plain pointer, so the hot path does no reference counting; the sphere keeps the
        // material alive.
        record.Material = Material.get();
    }

    calc::Vec3 Center;
    double Radius = 0;
    // Shared with the scene and other spheres; may be empty for a scene sphere of an unknown
    // material type.
    std::shared_ptr<const common::Material> Material;
};

std::shared_ptr<Sphere> NewSphere(calc::Vec3 center, double radius, std::shared_ptr<const common::Material> material);

}  // namespace objects
