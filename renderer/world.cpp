// SPDX-License-Identifier: Apache-2.0
#include "renderer/renderer.h"

#include <utility>
#include <vector>

#include "canvas/hitlist.h"
#include "material/material.h"
#include "objects/sphere.h"
#include "search/sphere_hierarchy.h"

namespace renderer {

namespace {

// The ground: a huge grey sphere under every scene, first of all spheres.
constexpr calc::Vec3 groundCenter{0, -1000, 0};
constexpr double groundRadius = 1000;
constexpr calc::Vec3 groundAlbedo{0.5, 0.5, 0.5};

// Puts the ground before `spheres` and builds their hierarchy, which takes over their centres
// and radii.
std::shared_ptr<const search::SphereHierarchy> GroundFirstHierarchy(objects::SphereValues& spheres) {
    spheres.AddLambertian(groundCenter, groundRadius, groundAlbedo);
    spheres.MoveLastToFront();
    return std::make_shared<const search::SphereHierarchy>(std::move(spheres.CenterX), std::move(spheres.CenterY),
                                                           std::move(spheres.CenterZ), std::move(spheres.Radius));
}

}  // namespace

WorldAndCamera CreateWorld(const objects::SceneConfig& sceneConfig, WorldSearch worldSearch) {
    objects::SphereValues values;
    const bool lanesCanRead = objects::ValuesOf(sceneConfig, values);
    std::shared_ptr<const search::SphereHierarchy> hierarchy = GroundFirstHierarchy(values);
    // The ground first, then the scene's spheres in file order, each sharing its material
    // with the scene's sphere.
    std::vector<std::shared_ptr<const common::Material>> materials;
    materials.reserve(hierarchy->CenterX.size());
    materials.push_back(material::NewLambertian(groundAlbedo));
    for (const objects::Sphere& sphere : sceneConfig.Spheres) {
        materials.push_back(sphere.Material);
    }

    std::shared_ptr<const canvas::Intersectable> world;
    if (worldSearch == WorldSearch::InOrderList) {
        // Each sphere its own object, as the reference searches them.
        std::vector<std::shared_ptr<const canvas::Intersectable>> spheres;
        spheres.reserve(materials.size());
        for (std::size_t i = 0; i < materials.size(); ++i) {
            spheres.push_back(objects::NewSphere({hierarchy->CenterX[i], hierarchy->CenterY[i], hierarchy->CenterZ[i]},
                                                 hierarchy->Radius[i], materials[i]));
        }
        world = canvas::NewHitList(std::move(spheres));
    }
    std::shared_ptr<const LaneWorld> laneWorld = lanesCanRead ? NewLaneWorld(hierarchy, std::move(values)) : nullptr;
    if (worldSearch == WorldSearch::Hierarchy) {
        world = std::make_shared<search::SphereWorld>(std::move(hierarchy), std::move(materials));
    }
    return {std::move(world), SceneCamera(), std::move(laneWorld)};
}

WorldAndCamera CreateLaneWorld(objects::SphereValues spheres) {
    std::shared_ptr<const search::SphereHierarchy> hierarchy = GroundFirstHierarchy(spheres);
    return {nullptr, SceneCamera(), NewLaneWorld(std::move(hierarchy), std::move(spheres))};
}

std::shared_ptr<const canvas::Intersectable> ScalarWorldOf(const LaneWorld& lanes) {
    std::vector<std::shared_ptr<const common::Material>> materials;
    const objects::MaterialValues& values = lanes.Materials;
    materials.reserve(values.Kind.size());
    for (std::size_t i = 0; i < values.Kind.size(); ++i) {
        materials.push_back(objects::NewMaterial(values.Kind[i], {values.AlbedoX[i], values.AlbedoY[i], values.AlbedoZ[i]},
                                                 values.Fuzz[i], values.RefIdx[i]));
    }
    return std::make_shared<search::SphereWorld>(lanes.Hierarchy, std::move(materials));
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
