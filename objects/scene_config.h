// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "calc/vec3.h"
#include "common/material.h"
#include "objects/sphere.h"

namespace objects {

// The decoded scene file: its spheres in file order.
struct SceneConfig {
    std::vector<Sphere> Spheres;
};

// A sphere's "Material" object as the file writes it. The material object a sphere carries
// is built from this record once the sphere has been read; members the chosen type does not
// use are read (and checked) all the same, then dropped.
struct Material {
    // 0 Lambertian, 1 Metal, 2 Dielectric; anything else leaves the sphere without a material.
    std::int64_t MaterialType = 0;
    // Key "Color". Absent unless the file gives one, so that a missing colour can be told
    // apart from black.
    std::optional<calc::Vec3> Albedo;
    double Fuzz = 0;
    double RefractiveIndex = 0;
};

// The keyed fields of a Sphere, seen through references into the sphere being filled.
// Reading "Center" and "Radius" through this view lands them straight in the sphere, while
// the element's own "Material" key goes to the material record instead.
struct Alias {
    calc::Vec3& Center;
    double& Radius;
    // No key: the material is built from the "Material" record, never read directly.
    std::shared_ptr<const common::Material>& Material;
};

}  // namespace objects
