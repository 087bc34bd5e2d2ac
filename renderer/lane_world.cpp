#include "renderer/lane_world.h"

#include "material/material.h"

namespace renderer {

std::shared_ptr<const LaneWorld> NewLaneWorld(std::span<const std::shared_ptr<const objects::Sphere>> spheres) {
    auto world = std::make_shared<LaneWorld>();
    for (const auto& sphere : spheres) {
        double kind = absorbingKind;
        calc::Vec3 albedo;
        double fuzz = 0;
        double refIdx = 0;
        const common::Material* material = sphere->Material.get();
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
            return nullptr;
        }
        world->CenterX.push_back(sphere->Center.X);
        world->CenterY.push_back(sphere->Center.Y);
        world->CenterZ.push_back(sphere->Center.Z);
        world->Radius.push_back(sphere->Radius);
        world->RadiusSquared.push_back(sphere->Radius * sphere->Radius);
        world->Kind.push_back(kind);
        world->AlbedoX.push_back(albedo.X);
        world->AlbedoY.push_back(albedo.Y);
        world->AlbedoZ.push_back(albedo.Z);
        world->Fuzz.push_back(fuzz);
        world->RefIdx.push_back(refIdx);
    }
    return world;
}

}  // namespace renderer
