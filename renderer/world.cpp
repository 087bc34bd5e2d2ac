// SPDX-License-Identifier: Apache-2.0
#include "renderer/renderer.h"

#include <utility>
#include <vector>

#include "canvas/hitlist.h"
#include "material/material.h"
#include "objects/sphere.h"
#include "objects/sphere_set.h"

namespace renderer {

WorldAndCamera CreateWorld(const objects::SceneConfig& sceneConfig, WorldSearch search) {
    std::vector<std::shared_ptr<const objects::Sphere>> spheres;
    spheres.reserve(sceneConfig.Spheres.size() + 1);
    spheres.push_back(objects::NewSphere({0, -1000, 0}, 1000, material::NewLambertian({0.5, 0.5, 0.5})));
    // Each world sphere is its own object but shares its material with the scene's sphere.
    for (const objects::Sphere& sphere : sceneConfig.Spheres) {
        spheres.push_back(objects::NewSphere(sphere.Center, sphere.Radius, sphere.Material));
    }
    std::shared_ptr<const canvas::Intersectable> world;
    std::shared_ptr<const LaneWorld> laneWorld = NewLaneWorld(spheres);
    if (search == WorldSearch::SphereSet || (search == WorldSearch::ForRendering && laneWorld == nullptr)) {
        world = objects::NewSphereSet(std::move(spheres));
    } else {
        world = canvas::NewHitList({spheres.begin(), spheres.end()});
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
