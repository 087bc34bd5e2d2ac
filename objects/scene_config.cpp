// SPDX-License-Identifier: Apache-2.0
#include "objects/scene_config.h"

#include "material/material.h"

namespace objects {

// Absorbing leaves the switch for the shared fallback, which also answers a value outside the
// enumerators.
std::string_view NameOf(MaterialKind kind) {
    switch (kind) {
        case MaterialKind::Lambertian: return "Lambertian";
        case MaterialKind::Metal: return "Metal";
        case MaterialKind::Dielectric: return "Dielectric";
        case MaterialKind::Absorbing: break;
    }
    return "no material";
}

// One push to each of the ten arrays keeps index i the same sphere in all of them; Size() reads
// Radius alone.
void SphereValues::Add(calc::Vec3 center, double radius, double kind, calc::Vec3 albedo, double fuzz, double refIdx) {
    CenterX.push_back(center.X);
    CenterY.push_back(center.Y);
    CenterZ.push_back(center.Z);
    Radius.push_back(radius);
    Kind.push_back(kind);
    AlbedoX.push_back(albedo.X);
    AlbedoY.push_back(albedo.Y);
    AlbedoZ.push_back(albedo.Z);
    Fuzz.push_back(fuzz);
    RefIdx.push_back(refIdx);
}

void SphereValues::AddLambertian(calc::Vec3 center, double radius, calc::Vec3 albedo) {
    Add(center, radius, lambertianKind, albedo, 0, 0);
}

// A fuzz of 1.5 is stored as 1 and 0.3 stays 0.3, through the function that Metal's constructor
// uses.
void SphereValues::AddMetal(calc::Vec3 center, double radius, calc::Vec3 albedo, double fuzz) {
    Add(center, radius, metalKind, albedo, material::LimitedFuzz(fuzz), 0);
}

void SphereValues::AddDielectric(calc::Vec3 center, double radius, double refIdx) {
    Add(center, radius, dielectricKind, {1, 1, 1}, 0, refIdx);
}

void SphereValues::AddAbsorbing(calc::Vec3 center, double radius) { Add(center, radius, absorbingKind, {}, 0, 0); }

// Append, Reserve and Clear reach the arrays only through this list, so an array left out of it
// would fall out of step with the rest.
std::array<common::LargeArray<double>*, 10> SphereValues::Columns() {
    return {&CenterX, &CenterY, &CenterZ, &Radius, &Kind, &AlbedoX, &AlbedoY, &AlbedoZ, &Fuzz, &RefIdx};
}

// `more` must be another object: otherwise both lists would name the same arrays, and each would
// be emptied after its copy.
void SphereValues::Append(SphereValues&& more) {
    std::array<common::LargeArray<double>*, 10> from = more.Columns();
    std::array<common::LargeArray<double>*, 10> to = Columns();
    for (std::size_t c = 0; c < to.size(); ++c) {
        // With 3 spheres here and 2 in `more`, this asks for room for 5 before the insert, which
        // then need not grow the array itself.
        to[c]->reserve(to[c]->size() + from[c]->size());
        to[c]->insert(to[c]->end(), from[c]->begin(), from[c]->end());
        *from[c] = common::LargeArray<double>();
    }
}

void SphereValues::Reserve(std::size_t count) {
    for (common::LargeArray<double>* column : Columns()) {
        column->reserve(count);
    }
}

void SphereValues::Clear() {
    for (common::LargeArray<double>* column : Columns()) {
        column->clear();
    }
}

}  // namespace objects
