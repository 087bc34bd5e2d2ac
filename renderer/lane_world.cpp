// SPDX-License-Identifier: Apache-2.0
#include "renderer/lane_world.h"

#include "material/material.h"

namespace renderer {

std::shared_ptr<const LaneWorld> NewLaneWorld(std::shared_ptr<const objects::SphereHierarchy> spheres,
                                              std::span<const std::shared_ptr<const common::Material>> materials) {
    auto world = std::make_shared<LaneWorld>();
    world->Spheres = std::move(spheres);
    const std::size_t size = materials.size();
    world->Kind.reserve(size);
    world->AlbedoX.reserve(size);
    world->AlbedoY.reserve(size);
    world->AlbedoZ.reserve(size);
    world->Fuzz.reserve(size);
    world->RefIdx.reserve(size);
    for (const auto& shared : materials) {
        double kind = absorbingKind;
        calc::Vec3 albedo;
        double fuzz = 0;
        double refIdx = 0;
        const common::Material* material = shared.get();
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
