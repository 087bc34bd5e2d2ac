// SPDX-License-Identifier: Apache-2.0
#include "material/material.h"

#include <cmath>

#include "calc/number.h"
#include "calc/random.h"

namespace material {

// Mirrored in renderer/lane_scatter-inl.h (ScatterLambertian), which reorders the
// work; the pair runs one table of cases in tests/material/scatter_twins_test.cpp.
bool Lambertian::Scatter(const emitters::Ray&, const common::HitRecord& rec, calc::Vec3& attenuation,
                         emitters::Ray& scattered) const {
    calc::Vec3 scatterDirection = rec.Normal.Add(calc::RandomUnitVector());
    // A sample opposite the normal cancels it; a near-zero direction would give
    // degenerate hits further down the path.
    if (scatterDirection.NearZero()) {
        scatterDirection = rec.Normal;
    }
    scattered = emitters::NewRay(rec.HitPoint, scatterDirection);
    attenuation = Albedo;
    return true;
}

// Mirrored in renderer/lane_scatter-inl.h (ScatterMetal), which reorders the
// work; the pair runs one table of cases in tests/material/scatter_twins_test.cpp.
bool Metal::Scatter(const emitters::Ray& rIn, const common::HitRecord& rec, calc::Vec3& attenuation,
                    emitters::Ray& scattered) const {
    calc::Vec3 reflected = Reflect(rIn.Direction.Normalize(), rec.Normal);
    // The blur sample is drawn even for a perfect mirror, so the sequence of draws does not
    // depend on the fuzz.
    calc::Vec3 scatteredDirection = reflected.Add(calc::RandomInUnitSphere().MulScalar(Fuzz));
    scattered = emitters::NewRay(rec.HitPoint, scatteredDirection);
    attenuation = Albedo;
    // Absorbed when the blur pushes the ray into the surface or along it.
    return calc::Dot(scattered.Direction, rec.Normal) > 0;
}

// Mirrored in renderer/lane_scatter-inl.h (ScatterDielectric), which reorders the
// work; the pair runs one table of cases in tests/material/scatter_twins_test.cpp.
bool Dielectric::Scatter(const emitters::Ray& rIn, const common::HitRecord& rec, calc::Vec3& attenuation,
                         emitters::Ray& scattered) const {
    attenuation = calc::Vec3{1, 1, 1};

    // The record's normal faces the ray; recover the body's outward normal to tell a ray
    // leaving the body from one entering it.
    calc::Vec3 outwardNormal = rec.FrontFace ? rec.Normal : rec.Normal.Negate();
    double dot = calc::Dot(rIn.Direction, outwardNormal);
    calc::Vec3 refractionNormal;
    double niOverNt;
    double cosine;
    if (dot > 0) {
        refractionNormal = outwardNormal.Negate();
        niOverNt = RefIdx;
        cosine = RefIdx * dot / rIn.Direction.Length();
    } else {
        refractionNormal = outwardNormal;
        niOverNt = 1 / RefIdx;
        cosine = -dot / rIn.Direction.Length();
    }

    calc::Vec3 refracted;
    bool success = Refract(rIn.Direction, refractionNormal, niOverNt, refracted);
    double reflectProb = success ? Schlick(cosine, RefIdx) : 1;

    // Drawn on every call, even when reflection is certain, so the sequence of draws does
    // not depend on the geometry. Straight from [0, 1): since u < 1, a certain reflection
    // always reflects.
    double u = calc::RandomDouble();
    if (u < reflectProb) {
        scattered = emitters::NewRay(rec.HitPoint, Reflect(rIn.Direction, rec.Normal));
    } else {
        scattered = emitters::NewRay(rec.HitPoint, refracted);
    }
    return true;
}

std::shared_ptr<Lambertian> NewLambertian(calc::Vec3 albedo) { return std::make_shared<Lambertian>(albedo); }
std::shared_ptr<Metal> NewMetal(calc::Vec3 albedo, double fuzz) { return std::make_shared<Metal>(albedo, fuzz); }
std::shared_ptr<Dielectric> NewDielectric(double refIdx) { return std::make_shared<Dielectric>(refIdx); }

namespace rules {
#include "material/reflect-inl.h"
}  // namespace rules

calc::Vec3 Reflect(calc::Vec3 v, calc::Vec3 n) { return rules::ReflectOf<calc::DoubleMath>(v, n); }

// Mirrored in renderer/lane_scatter-inl.h (ScatterDielectric), which reorders the
// work; the pair runs one table of cases in tests/material/scatter_twins_test.cpp.
bool Refract(calc::Vec3 v, calc::Vec3 n, double niOverNt, calc::Vec3& refracted) {
    calc::Vec3 uv = v.Normalize();
    double dt = calc::Dot(uv, n);
    double discriminant = 1 - niOverNt * niOverNt * (1 - dt * dt);
    // A discriminant of exactly 0 is the critical angle: the refracted ray would run along
    // the surface, so it counts as total internal reflection.
    if (discriminant > 0) {
        refracted = uv.Sub(n.MulScalar(dt)).MulScalar(niOverNt).Sub(n.MulScalar(std::sqrt(discriminant)));
        return true;
    }
    refracted = calc::Vec3{};
    return false;
}

// Mirrored in renderer/lane_scatter-inl.h (ScatterDielectric, FifthPower), which reorders the
// work; the pair runs one table of cases in tests/material/scatter_twins_test.cpp.
double Schlick(double cosine, double refIdx) {
    double r0 = (1 - refIdx) / (1 + refIdx);
    r0 = r0 * r0;
    // The general power function, not repeated multiplication: the two round differently.
    return r0 + (1 - r0) * std::pow(1 - cosine, 5.0);
}

}  // namespace material
