// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "calc/vec3.h"
#include "common/large_array.h"
#include "common/material.h"
#include "objects/sphere.h"

namespace objects {

// The decoded scene file: its spheres in file order, an object each.
struct SceneConfig {
    std::vector<Sphere> Spheres;
};

// Material kinds as sphere values give them; numbers, so that the lanes compare them as they
// compare any value.
inline constexpr double lambertianKind = 0;
inline constexpr double metalKind = 1;
inline constexpr double dielectricKind = 2;
// No material: a path that hits the sphere ends black.
inline constexpr double absorbingKind = 3;

// The materials of spheres as plain values, one array per value, in sphere order: the
// values each sphere's material object would hold, which the lane engine looks up for the
// sphere a lane hit.
struct MaterialValues {
    common::LargeArray<double> Kind;
    // The attenuation of a scattered ray: a Dielectric's is (1, 1, 1), whatever its colour.
    common::LargeArray<double> AlbedoX, AlbedoY, AlbedoZ;
    // A Metal's, at most 1; 0 for other kinds.
    common::LargeArray<double> Fuzz;
    // A Dielectric's; 0 for other kinds.
    common::LargeArray<double> RefIdx;
};

// Spheres as plain values, one array per value, all in the same order: what the decoder makes
// of a scene file and the lane engine's world is made of, with no object per sphere on the
// way, so that a million spheres take some 80 MB.
struct SphereValues : MaterialValues {
    common::LargeArray<double> CenterX, CenterY, CenterZ, Radius;

    std::size_t Size() const { return Radius.size(); }
    // A sphere of each kind, with the values its material object holds: a Metal's fuzz limited
    // as Metal limits it, a Dielectric's attenuation (1, 1, 1).
    void AddLambertian(calc::Vec3 center, double radius, calc::Vec3 albedo);
    void AddMetal(calc::Vec3 center, double radius, calc::Vec3 albedo, double fuzz);
    void AddDielectric(calc::Vec3 center, double radius, double refIdx);
    void AddAbsorbing(calc::Vec3 center, double radius);
    // Moves the sphere added last before all others.
    void MoveLastToFront();
    // Room for `count` spheres in every array, so that adding up to that many moves nothing.
    void Reserve(std::size_t count);
    // No spheres, the room for them kept.
    void Clear();

private:
    // Every array, for what is done to all alike.
    std::array<common::LargeArray<double>*, 10> Columns();
    void Add(calc::Vec3 center, double radius, double kind, calc::Vec3 albedo, double fuzz, double refIdx);
};

// The values of every sphere of `scene`; false when a material is of a kind other than the three
// (or none), which values cannot give: such a sphere's material values are those of none.
bool ValuesOf(const SceneConfig& scene, SphereValues& values);

// The material object that the values of a material give (null for absorbingKind).
std::shared_ptr<const common::Material> NewMaterial(double kind, calc::Vec3 albedo, double fuzz, double refIdx);

// A sphere object for each sphere of `values`, in order, with a material object each.
SceneConfig SpheresOf(const SphereValues& values);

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
