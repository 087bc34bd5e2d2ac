// SPDX-License-Identifier: Apache-2.0
#include "objects/scene_config.h"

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

void SphereValues::AddFirst(calc::Vec3 center, double radius, double kind, calc::Vec3 albedo, double fuzz,
                            double refIdx) {
    CenterX.insert(CenterX.begin(), center.X);
    CenterY.insert(CenterY.begin(), center.Y);
    CenterZ.insert(CenterZ.begin(), center.Z);
    Radius.insert(Radius.begin(), radius);
    Kind.insert(Kind.begin(), kind);
    AlbedoX.insert(AlbedoX.begin(), albedo.X);
    AlbedoY.insert(AlbedoY.begin(), albedo.Y);
    AlbedoZ.insert(AlbedoZ.begin(), albedo.Z);
    Fuzz.insert(Fuzz.begin(), fuzz);
    RefIdx.insert(RefIdx.begin(), refIdx);
}

void SphereValues::Clear() { *this = SphereValues{}; }

bool ValuesOf(const SceneConfig& scene, SphereValues& values) {
    SphereValues out;
    bool known = true;
    for (const Sphere& sphere : scene.Spheres) {
        double kind = absorbingKind;
        calc::Vec3 albedo;
        double fuzz = 0;
        double refIdx = 0;
        const common::Material* material = sphere.Material.get();
        if (auto lambertian = dynamic_cast<const material::Lambertian*>(material)) {
            kind = lambertianKind;
            albedo = lambertian->Albedo;
        } else if (auto metal = dynamic_cast<const material::Metal*>(material)) {
            kind = metalKind;
            albedo = metal->Albedo;
            fuzz = metal->Fuzz;
        } else if (auto dielectric = dynamic_cast<const material::Dielectric*>(material)) {
            kind = dielectricKind;
            albedo = {1, 1, 1};
            refIdx = dielectric->RefIdx;
        } else if (material != nullptr) {
            known = false;
        }
        out.Add(sphere.Center, sphere.Radius, kind, albedo, fuzz, refIdx);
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
