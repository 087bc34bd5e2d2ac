#include "bench/micro/bench_scenes.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "calc/random.h"
#include "material/material.h"

namespace benchsupport {

namespace {

// Hands every ray it is asked about to the world underneath, and keeps a copy.
class RecordingWorld : public canvas::Intersectable {
public:
    RecordingWorld(const canvas::Intersectable& world, std::vector<emitters::Ray>& rays) : world_(world), rays_(rays) {}

    bool Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const override {
        rays_.push_back(ray);
        return world_.Hit(ray, tMin, tMax, record);
    }

private:
    const canvas::Intersectable& world_;
    std::vector<emitters::Ray>& rays_;
};

}  // namespace

objects::SceneConfig LoadScene(const std::string& name) {
    std::string path = std::string(TESSEL_SOURCE_DIR) + "/bench/" + name + ".json";
    std::ifstream in(path);
    nlohmann::json json = nlohmann::json::parse(in);
    objects::SceneConfig scene;
    auto vec = [](const nlohmann::json& v) { return calc::Vec3{v["X"], v["Y"], v["Z"]}; };
    for (const auto& s : json["Spheres"]) {
        const auto& m = s["Material"];
        std::shared_ptr<const common::Material> material;
        int type = m["MaterialType"];
        if (type == 0) material = material::NewLambertian(vec(m["Color"]));
        if (type == 1) material = material::NewMetal(vec(m["Color"]), m["Fuzz"]);
        if (type == 2) material = material::NewDielectric(m["RefractiveIndex"]);
        scene.Spheres.emplace_back(vec(s["Center"]), s["Radius"], material);
    }
    return scene;
}

std::vector<emitters::Ray> RecordRays(const renderer::WorldAndCamera& world, int paths) {
    std::vector<emitters::Ray> rays;
    RecordingWorld recording(*world.World, rays);
    calc::SeedThisThread(1);
    for (int path = 0; path < paths; ++path) {
        double u = calc::RandomDouble();
        double v = calc::RandomDouble();
        renderer::RayColor(world.Camera->GetRay(u, v), recording, 50);
    }
    return rays;
}

}  // namespace benchsupport
