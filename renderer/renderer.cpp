#include "renderer/renderer.h"

#include <limits>
#include <utility>
#include <vector>

#include "canvas/hitlist.h"
#include "material/material.h"
#include "objects/sphere.h"

namespace renderer {

namespace {

// Hits nearer than this are the surface the ray just left, seen again through rounding.
constexpr double hitTMin = 0.001;
constexpr double hitTMax = std::numeric_limits<double>::max();

// A vertical gradient from white straight down to blue straight up.
calc::Vec3 SkyColor(const emitters::Ray& ray) {
    const calc::Vec3 white{1, 1, 1};
    const calc::Vec3 blue{0.5, 0.7, 1.0};
    calc::Vec3 unitDirection = ray.Direction.Normalize();
    double t = 0.5 * (unitDirection.Y + 1.0);
    return white.MulScalar(1.0 - t).Add(blue.MulScalar(t));
}

}  // namespace

calc::Vec3 RayColor(const emitters::Ray& r, const canvas::Intersectable& world, std::int64_t maxDepth) {
    // A loop rather than recursion: the path's whole state is the current ray and the
    // product of the attenuations so far.
    emitters::Ray curRay = r;
    calc::Vec3 curAttenuation{1, 1, 1};
    for (std::int64_t depth = 0; depth < maxDepth; ++depth) {
        common::HitRecord rec;
        if (!world.Hit(curRay, hitTMin, hitTMax, rec)) {
            return curAttenuation.Mul(SkyColor(curRay));
        }
        // An object without a material has nothing to scatter with: treat it as absorbing.
        if (rec.Material == nullptr) {
            return {};
        }
        calc::Vec3 attenuation;
        emitters::Ray scattered;
        if (!rec.Material->Scatter(curRay, rec, attenuation, scattered)) {
            return {};
        }
        curAttenuation = curAttenuation.Mul(attenuation);
        curRay = scattered;
    }
    // Still bouncing after maxDepth tests: no light reaches the eye.
    return {};
}

WorldAndCamera CreateWorld(const objects::SceneConfig& sceneConfig) {
    std::vector<std::shared_ptr<const canvas::Intersectable>> spheres;
    spheres.reserve(sceneConfig.Spheres.size() + 1);
    spheres.push_back(objects::NewSphere({0, -1000, 0}, 1000, material::NewLambertian({0.5, 0.5, 0.5})));
    // Each world sphere is its own object but shares its material with the scene's sphere.
    for (const objects::Sphere& sphere : sceneConfig.Spheres) {
        spheres.push_back(objects::NewSphere(sphere.Center, sphere.Radius, sphere.Material));
    }
    std::shared_ptr<const canvas::Intersectable> world = canvas::NewHitList(std::move(spheres));

    const calc::Vec3 lookFrom{13, 2, 3};
    const calc::Vec3 lookAt{0, 0, 0};
    const calc::Vec3 vUp{0, 1, 0};
    // Deliberately not the distance from lookFrom to lookAt (about 13.49): the plane in
    // sharpest focus lies in front of the point looked at.
    const double distToFocus = 10;
    const double aperture = 0.1;
    std::shared_ptr<const emitters::Camera> camera =
        emitters::NewCamera(lookFrom, lookAt, vUp, 20, 1.5, aperture, distToFocus);
    return {std::move(world), std::move(camera)};
}

}  // namespace renderer
