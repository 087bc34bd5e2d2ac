// SPDX-License-Identifier: Apache-2.0
#include "bench/micro/bench_scenes.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "calc/random.h"
#include "driver/scene_loader.h"
#include "tests/support/scene_objects.h"

namespace benchsupport {

namespace {

// Hands every ray it is asked about to the world underneath, and keeps a copy.
class RecordingWorld : public canvas::Intersectable {
public:
    RecordingWorld(const canvas::Intersectable& world, std::vector<emitters::Ray>& rays) : world_(world), rays_(rays) {}

    bool Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const override {
        // The list is held by reference, so this const method can still grow it; with no lock,
        // only one thread may trace through the wrapper.
        rays_.push_back(ray);
        return world_.Hit(ray, tMin, tMax, record);
    }

private:
    // Neither is owned: the world and the list must both outlive this object.
    const canvas::Intersectable& world_;
    std::vector<emitters::Ray>& rays_;
};

}  // namespace

testsupport::ObjectScene LoadScene(const std::string& name) {
    objects::SceneConfig sceneConfig;
    common::MaybeError error =
        driver::loadSpheresFromJSON(std::string(TESSEL_SOURCE_DIR) + "/bench/" + name + ".json", sceneConfig);
    if (error) {
        std::fprintf(stderr, "%s\n", error->Text.c_str());
        std::abort();
    }
    return testsupport::SpheresOf(sceneConfig.Spheres);
}

std::vector<emitters::Ray> RecordRays(const testsupport::TestWorld& world, int paths) {
    std::vector<emitters::Ray> rays;
    RecordingWorld recording(*world.ScalarWorld, rays);
    // Reseeding restarts this thread's draws, so a repeated call does not depend on what was drawn
    // before it.
    calc::SeedThisThread(1);
    for (int path = 0; path < paths; ++path) {
        // Drawn in separate statements because C++ leaves the evaluation order of call arguments
        // open, which could swap u and v.
        double u = calc::RandomDouble();
        double v = calc::RandomDouble();
        // The colour is dropped; the rays arrive through Hit, so a path that tests the world three
        // times adds three.
        renderer::RayColor(world.Camera->GetRay(u, v), recording, 50);
    }
    return rays;
}

}  // namespace benchsupport
