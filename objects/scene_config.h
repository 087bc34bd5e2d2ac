// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "calc/vec3.h"
#include "common/large_array.h"

namespace objects {

// The kinds of material, from the file's "MaterialType" to the render. The numbers are the
// file's: any other type gives a sphere no material (Absorbing), and a path that hits it
// ends black.
enum class MaterialKind : std::int64_t { Lambertian = 0, Metal = 1, Dielectric = 2, Absorbing = 3 };

// The kind that a file's "MaterialType" names.
constexpr MaterialKind KindOfType(std::int64_t materialType) {
    // The file's kinds are the numbers up to the last of them, Dielectric.
    return materialType >= static_cast<std::int64_t>(MaterialKind::Lambertian) &&
                   materialType <= static_cast<std::int64_t>(MaterialKind::Dielectric)
               ? static_cast<MaterialKind>(materialType)
               : MaterialKind::Absorbing;
}

// "Lambertian", "Metal", "Dielectric", as messages name them; "no material".
std::string_view NameOf(MaterialKind kind);

// The kinds as sphere values hold them: numbers, so that the lanes compare them as they
// compare any value.
constexpr double KindValue(MaterialKind kind) { return static_cast<double>(kind); }
inline constexpr double lambertianKind = KindValue(MaterialKind::Lambertian);
inline constexpr double metalKind = KindValue(MaterialKind::Metal);
inline constexpr double dielectricKind = KindValue(MaterialKind::Dielectric);
inline constexpr double absorbingKind = KindValue(MaterialKind::Absorbing);

// The materials of spheres as plain values, one array per value, in sphere order: the
// values each sphere's material object would hold, which the lane engine looks up for the
// sphere a lane hit.
struct MaterialValues {
    common::LargeArray<double> Kind;  // KindValue of the MaterialKind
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
    // Adds the spheres of `more` after these, in their order, into arrays of just the size
    // needed. Each array of `more` is let go once copied, with any room it held beyond its
    // spheres (the decoder's guess), so that memory holds at most one array more than the
    // spheres need, and the room guessed never crowds out the world built after it.
    void Append(SphereValues&& more);
    // Room for `count` spheres in every array, so that adding up to that many moves nothing.
    void Reserve(std::size_t count);
    // No spheres, the room for them kept.
    void Clear();

private:
    // Every array, for what is done to all alike.
    std::array<common::LargeArray<double>*, 10> Columns();
    void Add(calc::Vec3 center, double radius, double kind, calc::Vec3 albedo, double fuzz, double refIdx);
};

// A decoded scene file: its spheres in file order, without the ground that the world adds.
struct SceneConfig {
    SphereValues Spheres;
};

}  // namespace objects
