// SPDX-License-Identifier: Apache-2.0
#include "renderer/renderer.h"

#include <utility>
#include <vector>

#include "canvas/hitlist.h"
#include "material/material.h"
#include "objects/sphere.h"
#include "objects/sphere_hierarchy.h"
#include "renderer/instruction_sets.h"

namespace renderer {

WorldAndCamera CreateWorld(const objects::SceneConfig& sceneConfig, WorldSearch search) {
    const std::size_t count = sceneConfig.Spheres.size() + 1;
    std::vector<double> centerX, centerY, centerZ, radius;
    std::vector<std::shared_ptr<const common::Material>> materials;
    centerX.reserve(count);
    centerY.reserve(count);
    centerZ.reserve(count);
    radius.reserve(count);
    materials.reserve(count);
    auto add = [&](calc::Vec3 center, double r, std::shared_ptr<const common::Material> material) {
        centerX.push_back(center.X);
        centerY.push_back(center.Y);
        centerZ.push_back(center.Z);
        radius.push_back(r);
        materials.push_back(std::move(material));
    };
    // The ground first, then the scene's spheres in file order, each sharing its material
    // with the scene's sphere.
    add({0, -1000, 0}, 1000, material::NewLambertian({0.5, 0.5, 0.5}));
    for (const objects::Sphere& sphere : sceneConfig.Spheres) {
        add(sphere.Center, sphere.Radius, sphere.Material);
    }

    std::shared_ptr<const canvas::Intersectable> world;
    if (search == WorldSearch::InOrderList) {
        // Each sphere its own object, as the reference searches them.
        std::vector<std::shared_ptr<const canvas::Intersectable>> spheres;
        spheres.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            spheres.push_back(objects::NewSphere({centerX[i], centerY[i], centerZ[i]}, radius[i], materials[i]));
        }
        world = canvas::NewHitList(std::move(spheres));
    }
    auto hierarchy = std::make_shared<const objects::SphereHierarchy>(
        std::move(centerX), std::move(centerY), std::move(centerZ), std::move(radius), WidestSphereSearch());
    std::shared_ptr<const LaneWorld> laneWorld = NewLaneWorld(hierarchy, materials);
    if (search == WorldSearch::Hierarchy) {
        world = std::make_shared<objects::SphereWorld>(std::move(hierarchy), std::move(materials));
    }
    return {std::move(world), SceneCamera(), std::move(laneWorld)};
}

std::shared_ptr<const emitters::Camera> SceneCamera() {
    const calc::Vec3 lookFrom{13, 2, 3};
    const calc::Vec3 lookAt{0, 0, 0};
    const calc::Vec3 vUp{0, 1, 0};
    // Deliberately not the distance from lookFrom to lookAt (about 13.49): the plane in
    // sharpest focus lies in front of the point looked at.
    const double distToFocus = 10;
    const double aperture = 0.1;
    return emitters::NewCamera(lookFrom, lookAt, vUp, 20, 1.5, aperture, distToFocus);
}

}  // namespace renderer
