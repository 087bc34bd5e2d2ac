// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "calc/vec3.h"
#include "common/hitrecord.h"
#include "emitters/ray.h"

namespace common {

// What becomes of a ray at a surface. Implementations are immutable and shared by every
// render task at once.
class Material {
public:
    virtual ~Material() = default;

    // True: the path goes on along `scattered`, its light filtered by `attenuation`.
    // False: the ray is absorbed and the caller reads neither output.
    virtual bool Scatter(const emitters::Ray& rIn, const HitRecord& rec, calc::Vec3& attenuation,
                         emitters::Ray& scattered) const = 0;
};

}  // namespace common
