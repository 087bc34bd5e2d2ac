// SPDX-License-Identifier: Apache-2.0
// Micro-benchmarks of the hot path. Each world benchmark runs for the in-order list and for
// the sphere set on the same rays, so their ratio is measured side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/micro/bench_scenes.h"
#include "calc/random.h"
#include "calc/vec3.h"
#include "material/material.h"
#include "objects/sphere.h"
#include "renderer/renderer.h"
#include "tests/support/scene_objects.h"

namespace {

// The machine may be shared: of several repetitions the fastest is the least disturbed.
void WithMinimum(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics(
        "min", [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); });
}

const char* const sceneNames[] = {"three_spheres", "many_spheres"};

struct Search {
    const char* Name;
    testsupport::WorldSearch Kind;
};
const Search searches[] = {{"InOrderList", testsupport::WorldSearch::InOrderList},
                           {"Hierarchy", testsupport::WorldSearch::Hierarchy}};

void RandomDraw(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc::RandomDouble());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RandomDraw)->Apply(WithMinimum);

void CameraGetRay(benchmark::State& state) {
    testsupport::TestWorld world = testsupport::CreateTestWorld({});
    double u = 0;
    for (auto _ : state) {
        u = u < 1 ? u + 0.001 : 0;
        benchmark::DoNotOptimize(world.Camera->GetRay(u, 1 - u));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CameraGetRay)->Apply(WithMinimum);

// `object` against `rays` over and over, one ray per iteration, as a path's search asks it.
void HitEach(benchmark::State& state, const canvas::Intersectable& object, const std::vector<emitters::Ray>& rays) {
    std::size_t next = 0;
    for (auto _ : state) {
        common::HitRecord record;
        benchmark::DoNotOptimize(object.Hit(rays[next], 0.001, std::numeric_limits<double>::max(), record));
        benchmark::DoNotOptimize(record);
        next = next + 1 == rays.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// One sphere against the rays of a render of the three-sphere scene, about half of which
// meet it.
void SphereHit(benchmark::State& state) {
    testsupport::TestWorld world = testsupport::CreateTestWorld(benchsupport::LoadScene("three_spheres"));
    auto sphere = objects::NewSphere({0, 1, 0}, 1, material::NewLambertian({1, 1, 1}));
    HitEach(state, *sphere, benchsupport::RecordRays(world, 4000));
}
BENCHMARK(SphereHit)->Apply(WithMinimum);

// The world of a scene against the rays of its own render.
void WorldHit(benchmark::State& state, const char* scene, testsupport::WorldSearch search) {
    testsupport::ObjectScene spheres = benchsupport::LoadScene(scene);
    std::vector<emitters::Ray> rays = benchsupport::RecordRays(testsupport::CreateTestWorld(spheres), 4000);
    testsupport::TestWorld world = testsupport::CreateTestWorld(spheres, search);
    HitEach(state, *world.ScalarWorld, rays);
}

// One material at a hit on top of a unit sphere, the incoming ray slanting down.
void Scatter(benchmark::State& state, std::shared_ptr<const common::Material> material) {
    const common::Material& m = *material;
    emitters::Ray in{{0, 3, -3}, {0, -1, 1}};
    common::HitRecord rec;
    rec.HitPoint = {0, 2, 0};
    rec.Normal = {0, 1, 0};
    rec.T = 2;
    rec.FrontFace = true;
    rec.Material = &m;
    for (auto _ : state) {
        calc::Vec3 attenuation;
        emitters::Ray scattered;
        benchmark::DoNotOptimize(m.Scatter(in, rec, attenuation, scattered));
        benchmark::DoNotOptimize(scattered);
    }
    state.SetItemsProcessed(state.iterations());
}

// One sample as the renderer takes it: jitter, camera ray and the whole path.
void RayColor(benchmark::State& state, const char* scene, testsupport::WorldSearch search) {
    testsupport::TestWorld world = testsupport::CreateTestWorld(benchsupport::LoadScene(scene), search);
    calc::SeedThisThread(2);
    for (auto _ : state) {
        double u = calc::RandomDouble();
        double v = calc::RandomDouble();
        benchmark::DoNotOptimize(renderer::RayColor(world.Camera->GetRay(u, v), *world.ScalarWorld, 50));
    }
    state.SetItemsProcessed(state.iterations());
}

const bool registered = [] {
    benchmark::RegisterBenchmark("Scatter/Lambertian", Scatter, material::NewLambertian({0.5, 0.5, 0.5}))
        ->Apply(WithMinimum);
    benchmark::RegisterBenchmark("Scatter/Metal", Scatter, material::NewMetal({0.7, 0.6, 0.5}, 0.3))
        ->Apply(WithMinimum);
    benchmark::RegisterBenchmark("Scatter/Dielectric", Scatter, material::NewDielectric(1.5))->Apply(WithMinimum);
    for (const char* scene : sceneNames) {
        for (const Search& search : searches) {
            std::string suffix = std::string(scene) + "/" + search.Name;
            benchmark::RegisterBenchmark(("WorldHit/" + suffix).c_str(), WorldHit, scene, search.Kind)
                ->Apply(WithMinimum);
        }
    }
    for (const char* scene : sceneNames) {
        for (const Search& search : searches) {
            std::string suffix = std::string(scene) + "/" + search.Name;
            benchmark::RegisterBenchmark(("RayColor/" + suffix).c_str(), RayColor, scene, search.Kind)
                ->Apply(WithMinimum);
        }
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
