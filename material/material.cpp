#include "material/material.h"

namespace material {

// Filled in with the materials work; these keep the tree building until then.
bool Lambertian::Scatter(const emitters::Ray&, const common::HitRecord&, calc::Vec3&, emitters::Ray&) const {
    return false;
}
bool Metal::Scatter(const emitters::Ray&, const common::HitRecord&, calc::Vec3&, emitters::Ray&) const {
    return false;
}
bool Dielectric::Scatter(const emitters::Ray&, const common::HitRecord&, calc::Vec3&, emitters::Ray&) const {
    return false;
}

std::shared_ptr<Lambertian> NewLambertian(calc::Vec3 albedo) { return std::make_shared<Lambertian>(albedo); }
std::shared_ptr<Metal> NewMetal(calc::Vec3 albedo, double fuzz) { return std::make_shared<Metal>(albedo, fuzz); }
std::shared_ptr<Dielectric> NewDielectric(double refIdx) { return std::make_shared<Dielectric>(refIdx); }

}  // namespace material
