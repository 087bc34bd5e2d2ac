// SPDX-License-Identifier: Apache-2.0
#include "tests/support/scene_objects.h"

#include <utility>

#include "canvas/hitlist.h"
#include "material/material.h"
#include "search/sphere_hierarchy.h"

namespace testsupport {

namespace {

// The material object of sphere `i` of a lane world.
std::shared_ptr<const common::Material> MaterialOf(const renderer::LaneWorld& lanes, std::size_t i) {
    // The lane world keeps each material field in an array of its own, so one index has to pick
    // the same sphere out of all of them.
    const objects::MaterialValues& values = lanes.Materials;
    return NewMaterial(values.Kind[i], {values.AlbedoX[i], values.AlbedoY[i], values.AlbedoZ[i]}, values.Fuzz[i],
                       values.RefIdx[i]);
}

}  // namespace

bool ValuesOf(const ObjectScene& scene, objects::SphereValues& values) {
    // Collected in a local and moved out at the end, so `values` is replaced whole and nothing it
    // held before remains, even when the result is false.
    objects::SphereValues out;
    bool known = true;
    for (const objects::Sphere& sphere : scene.Spheres) {
        const common::Material* material = sphere.Material.get();
        // A dynamic_cast of a null pointer gives null, so a sphere without a material falls
        // through all three tests to the last branch.
        if (auto lambertian = dynamic_cast<const material::Lambertian*>(material)) {
            out.AddLambertian(sphere.Center, sphere.Radius, lambertian->Albedo);
        } else if (auto metal = dynamic_cast<const material::Metal*>(material)) {
            out.AddMetal(sphere.Center, sphere.Radius, metal->Albedo, metal->Fuzz);
        } else if (auto dielectric = dynamic_cast<const material::Dielectric*>(material)) {
            out.AddDielectric(sphere.Center, sphere.Radius, dielectric->RefIdx);
        } else {
            // No material counts as known; any other kind clears the flag for good. The sphere is
            // added either way, which keeps index i of the values on sphere i of the scene.
            known = known && material == nullptr;
            out.AddAbsorbing(sphere.Center, sphere.Radius);
        }
    }
    values = std::move(out);
    return known;
}

std::shared_ptr<const common::Material> NewMaterial(double kind, calc::Vec3 albedo, double fuzz, double refIdx) {
    // `kind` is a double used as a tag and compared exactly, so it must be one of the constants
    // itself, not a computed approximation. Anything else ends in null, the same as no material.
    if (kind == objects::lambertianKind) {
        return material::NewLambertian(albedo);
    }
    if (kind == objects::metalKind) {
        return material::NewMetal(albedo, fuzz);
    }
    if (kind == objects::dielectricKind) {
        return material::NewDielectric(refIdx);
    }
    return nullptr;
}

ObjectScene SpheresOf(const objects::SphereValues& values) {
    ObjectScene scene;
    scene.Spheres.reserve(values.Size());
    for (std::size_t i = 0; i < values.Size(); ++i) {
        // Spheres with equal material values still get separate material objects.
        scene.Spheres.emplace_back(
            calc::Vec3{values.CenterX[i], values.CenterY[i], values.CenterZ[i]}, values.Radius[i],
            NewMaterial(values.Kind[i], {values.AlbedoX[i], values.AlbedoY[i], values.AlbedoZ[i]}, values.Fuzz[i],
                        values.RefIdx[i]));
    }
    return scene;
}

TestWorld CreateTestWorld(const ObjectScene& scene, WorldSearch search) {
    objects::SceneConfig sceneConfig;
    // Has to run before the config is moved from in the next statement. Only the spheres are set
    // here.
    const bool lanesCanRead = ValuesOf(scene, sceneConfig.Spheres);
    TestWorld world{renderer::CreateWorld(std::move(sceneConfig)), nullptr};
    const search::SphereHierarchy& hierarchy = *world.World->Hierarchy;
    // The ground first, as the run makes it, then the scene's spheres in file order, each
    // sharing its material with the scene's sphere.
    std::vector<std::shared_ptr<const common::Material>> materials{MaterialOf(*world.World, 0)};
    // The ground holds index 0, so scene sphere k has its material at k + 1: two scene spheres
    // give three materials, the second scene sphere's at index 2. These are the scene's own
    // objects, so a kind that values cannot give still reaches the scalar world intact.
    for (const objects::Sphere& sphere : scene.Spheres) {
        materials.push_back(sphere.Material);
    }
    if (search == WorldSearch::InOrderList) {
        // Each sphere its own object, as the reference searches them.
        std::vector<std::shared_ptr<const canvas::Intersectable>> spheres;
        spheres.reserve(materials.size());
        for (std::size_t i = 0; i < materials.size(); ++i) {
            // Geometry comes from the hierarchy, not the scene, because the scene lacks the
            // ground; `materials` must follow the same order.
            spheres.push_back(objects::NewSphere({hierarchy.CenterX[i], hierarchy.CenterY[i], hierarchy.CenterZ[i]},
                                                 hierarchy.Radius[i], materials[i]));
        }
        world.ScalarWorld = canvas::NewHitList(std::move(spheres));
    } else {
        world.ScalarWorld = std::make_shared<search::SphereWorld>(world.World->Hierarchy, std::move(materials));
    }
    // Comes last because `hierarchy` refers into World and both branches above read through it.
    // The scalar world is still returned.
    if (!lanesCanRead) {
        world.World = nullptr;
    }
    return world;
}

std::shared_ptr<const canvas::Intersectable> ScalarWorldOf(const renderer::LaneWorld& lanes) {
    std::vector<std::shared_ptr<const common::Material>> materials;
    materials.reserve(lanes.Materials.Kind.size());
    // Index 0 is included, so the ground gets its material here like every other sphere.
    for (std::size_t i = 0; i < lanes.Materials.Kind.size(); ++i) {
        materials.push_back(MaterialOf(lanes, i));
    }
    return std::make_shared<search::SphereWorld>(lanes.Hierarchy, std::move(materials));
}

}  // namespace testsupport
