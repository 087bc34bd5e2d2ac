// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "calc/vec3.h"
#include "common/material.h"

namespace material {

// Diffuse surface: scatters around the normal and never absorbs.
class Lambertian : public common::Material {
public:
    explicit Lambertian(calc::Vec3 albedo) : Albedo(albedo) {}
    bool Scatter(const emitters::Ray& rIn, const common::HitRecord& rec, calc::Vec3& attenuation,
                 emitters::Ray& scattered) const override;

    const calc::Vec3 Albedo;
};

// The fuzz a Metal keeps of the one it is given: a blur beyond 1 would push most rays into the
// surface.
inline double LimitedFuzz(double fuzz) { return fuzz > 1 ? 1 : fuzz; }

// Mirror blurred by Fuzz; absorbs rays that the blur pushes into the surface.
class Metal : public common::Material {
public:
    Metal(calc::Vec3 albedo, double fuzz) : Albedo(albedo), Fuzz(LimitedFuzz(fuzz)) {}
    bool Scatter(const emitters::Ray& rIn, const common::HitRecord& rec, calc::Vec3& attenuation,
                 emitters::Ray& scattered) const override;

    const calc::Vec3 Albedo;
    const double Fuzz;
};

// Clear refracting body such as glass; absorbs nothing.
class Dielectric : public common::Material {
public:
    explicit Dielectric(double refIdx) : RefIdx(refIdx) {}
    bool Scatter(const emitters::Ray& rIn, const common::HitRecord& rec, calc::Vec3& attenuation,
                 emitters::Ray& scattered) const override;

    const double RefIdx;
};

std::shared_ptr<Lambertian> NewLambertian(calc::Vec3 albedo);
// A fuzz above 1 is stored as 1.
std::shared_ptr<Metal> NewMetal(calc::Vec3 albedo, double fuzz);
std::shared_ptr<Dielectric> NewDielectric(double refIdx);

// v mirrored about the plane whose normal is n.
calc::Vec3 Reflect(calc::Vec3 v, calc::Vec3 n);

// Snell's law for v meeting a surface whose unit normal n faces against it. Returns false
// and sets `refracted` to zero under total internal reflection.
bool Refract(calc::Vec3 v, calc::Vec3 n, double niOverNt, calc::Vec3& refracted);

// Probability of reflection by Schlick's approximation.
double Schlick(double cosine, double refIdx);

}  // namespace material
