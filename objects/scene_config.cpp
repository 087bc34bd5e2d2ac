// SPDX-License-Identifier: Apache-2.0
#include "objects/scene_config.h"

#include <algorithm>

#include "material/material.h"

namespace objects {

void SphereValues::Add(calc::Vec3 center, double radius, double kind, calc::Vec3 albedo, double fuzz,
                       double refIdx) {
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

void SphereValues::AddMetal(calc::Vec3 center, double radius, calc::Vec3 albedo, double fuzz) {
    Add(center, radius, metalKind, albedo, material::LimitedFuzz(fuzz), 0);
}

void SphereValues::AddDielectric(calc::Vec3 center, double radius, double refIdx) {
    Add(center, radius, dielectricKind, {1, 1, 1}, 0, refIdx);
}

void SphereValues::AddAbsorbing(calc::Vec3 center, double radius) { Add(center, radius, absorbingKind, {}, 0, 0); }

std::array<common::LargeArray<double>*, 10> SphereValues::Columns() {
    return {&CenterX, &CenterY, &CenterZ, &Radius, &Kind, &AlbedoX, &AlbedoY, &AlbedoZ, &Fuzz, &RefIdx};
}

void SphereValues::MoveLastToFront() {
    // One move of the whole array each (std::rotate swaps element by element).
    for (common::LargeArray<double>* column : Columns()) {
        const double last = column->back();
        std::move_backward(column->begin(), column->end() - 1, column->end());
        column->front() = last;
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

bool ValuesOf(const SceneConfig& scene, SphereValues& values) {
    SphereValues out;
    bool known = true;
    for (const Sphere& sphere : scene.Spheres) {
        const common::Material* material = sphere.Material.get();
        if (auto lambertian = dynamic_cast<const material::Lambertian*>(material)) {
            out.AddLambertian(sphere.Center, sphere.Radius, lambertian->Albedo);
        } else if (auto metal = dynamic_cast<const material::Metal*>(material)) {
            out.AddMetal(sphere.Center, sphere.Radius, metal->Albedo, metal->Fuzz);
        } else if (auto dielectric = dynamic_cast<const material::Dielectric*>(material)) {
            out.AddDielectric(sphere.Center, sphere.Radius, dielectric->RefIdx);
        } else {
            known = known && material == nullptr;
            out.AddAbsorbing(sphere.Center, sphere.Radius);
        }
    }
    values = std::move(out);
    return known;
}

std::shared_ptr<const common::Material> NewMaterial(double kind, calc::Vec3 albedo, double fuzz, double refIdx) {
    if (kind == lambertianKind) {
        return material::NewLambertian(albedo);
    }
    if (kind == metalKind) {
        return material::NewMetal(albedo, fuzz);
    }
    if (kind == dielectricKind) {
        return material::NewDielectric(refIdx);
    }
    return nullptr;
}

SceneConfig SpheresOf(const SphereValues& values) {
    SceneConfig scene;
    scene.Spheres.reserve(values.Size());
    for (std::size_t i = 0; i < values.Size(); ++i) {
        scene.Spheres.emplace_back(
            calc::Vec3{values.CenterX[i], values.CenterY[i], values.CenterZ[i]}, values.Radius[i],
            NewMaterial(values.Kind[i], {values.AlbedoX[i], values.AlbedoY[i], values.AlbedoZ[i]}, values.Fuzz[i],
                        values.RefIdx[i]));
    }
    return scene;
}

}  // namespace objects
