// SPDX-License-Identifier: Apache-2.0
#include "renderer/renderer.h"

#include <utility>
#include <vector>

#include "search/sphere_hierarchy.h"

namespace renderer {

namespace {

// The ground: a huge grey sphere under every scene, first of all spheres.
constexpr calc::Vec3 groundCenter{0, -1000, 0};
constexpr double groundRadius = 1000;
constexpr calc::Vec3 groundAlbedo{0.5, 0.5, 0.5};

}  // namespace

WorldAndCamera CreateWorld(objects::SceneConfig sceneConfig, std::int64_t buildThreads) {
    objects::SphereValues spheres;
    spheres.AddLambertian(groundCenter, groundRadius, groundAlbedo);
    spheres.Append(std::move(sceneConfig.Spheres));
    // The hierarchy takes over the centres and radii, the lane world the materials.
    auto hierarchy = std::make_shared<const search::SphereHierarchy>(
        std::move(spheres.CenterX), std::move(spheres.CenterY), std::move(spheres.CenterZ), std::move(spheres.Radius),
        buildThreads);
    return {NewLaneWorld(std::move(hierarchy), std::move(spheres)), SceneCamera()};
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
