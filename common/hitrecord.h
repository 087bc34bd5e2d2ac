// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "calc/number.h"
#include "calc/vec3.h"
#include "emitters/ray.h"

namespace common {

namespace rules {
#include "common/face_rules-inl.h"
}  // namespace rules

class Material;

// What one successful intersection test reports. A plain value: copying it copies the
// material pointer, never the material, which the scene owns for the whole run.
struct HitRecord {
    calc::Vec3 HitPoint;
    calc::Vec3 Normal;
    double T = 0;
    bool FrontFace = false;
    const common::Material* Material = nullptr;

    // Turns the normal against the incoming ray (face_rules-inl.h). A ray exactly
    // perpendicular to the surface (or a NaN dot product) counts as arriving from behind.
    void SetFaceNormal(const emitters::Ray& ray, calc::Vec3 outwardNormal) {
        FrontFace = rules::FrontFaceOf<calc::DoubleMath>(ray.Direction, outwardNormal);
        Normal = rules::FacingNormalOf<calc::DoubleMath>(FrontFace, outwardNormal);
    }
};

}  // namespace common
