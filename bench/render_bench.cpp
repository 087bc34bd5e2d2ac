// SPDX-License-Identifier: Apache-2.0
// One whole render, timed as the run sequence times it, by one engine:
//
//   tessel_render_bench ENGINE [tessel's options]
//
// ENGINE is in-order (the scalar engine through the in-order list: the reference), hierarchy
// (the scalar engine through the sphere hierarchy), lanes (the lane engine as tessel runs it) or
// lanes-NAME (the lane engine compiled for instruction set NAME, e.g. lanes-AVX2).
//
// The options are tessel's own (-j, -wi, -hi, -p, -t), settled the same way, so the
// defaults are the product's. Prints one line of key=value pairs. Path segments (tests of
// the world) are counted in a second, shorter render through a counting wrapper, so that the
// timed render runs exactly the product's code.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/scene_options.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "renderer/renderer.h"
#include "tests/support/scene_objects.h"

namespace {

// Samples per pixel of the counting render: enough to know the mean path length to a
// fraction of a percent.
constexpr std::int64_t countingSamplesPerPixel = 4;
// A fixed seed, so that every run of the benchmark traces the same paths.
constexpr std::uint64_t benchSeed = 1;

std::atomic<std::int64_t> segmentTotal{0};

// Each render thread counts in its own tally and adds it to the total when it ends: the
// workers before Render returns, the calling thread, which renders too, when asked below.
struct Tally {
    std::int64_t Count = 0;
    ~Tally() { segmentTotal.fetch_add(Count, std::memory_order_relaxed); }
};
thread_local Tally tally;

class CountingWorld : public canvas::Intersectable {
public:
    explicit CountingWorld(const canvas::Intersectable& world) : world_(world) {}

    bool Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const override {
        ++tally.Count;
        return world_.Hit(ray, tMin, tMax, record);
    }

private:
    const canvas::Intersectable& world_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<renderer::LaneTarget> targets = renderer::LaneTargets();
    const std::string engine = argc >= 2 ? argv[1] : "";
    const renderer::LaneTarget* target = nullptr;
    for (const renderer::LaneTarget& candidate : targets) {
        if (engine == std::string("lanes-") + candidate.Name) {
            target = &candidate;
        }
    }
    if (engine != "in-order" && engine != "hierarchy" && engine != "lanes" && target == nullptr) {
        std::fprintf(stderr, "usage: %s in-order|hierarchy|lanes", argv[0]);
        for (const renderer::LaneTarget& candidate : targets) {
            std::fprintf(stderr, "|lanes-%s", candidate.Name);
        }
        std::fprintf(stderr, " [tessel's options]\n");
        return 2;
    }
    if (target != nullptr && !target->Supported) {
        std::fprintf(stderr, "this processor does not run %s\n", target->Name);
        return 3;
    }
    // The remaining arguments, behind a program name, are tessel's command line.
    driver::Settings settings;
    objects::SceneConfig sceneConfig;
    if (std::optional<int> status = bench::SettleAndLoad(argc - 1, argv + 1, settings, sceneConfig)) {
        return *status;
    }
    testsupport::TestWorld scene = testsupport::CreateTestWorld(
        testsupport::SpheresOf(sceneConfig.Spheres),
        engine == "in-order" ? testsupport::WorldSearch::InOrderList : testsupport::WorldSearch::Hierarchy);
    std::vector<calc::Vec3> frameBuffer(static_cast<std::size_t>(settings.Width * settings.Height));
    renderer::RenderJob job = driver::RenderJobOf(settings, scene, benchSeed);
    job.ForTests.ScalarWorld = scene.ScalarWorld.get();
    if (engine == "in-order" || engine == "hierarchy") {
        job.ForTests.Engine = renderer::RenderEngine::Scalar;
    } else if (target != nullptr) {
        job.ForTests.LaneCode = target->Function;
    }

    // Wall time as the run sequence measures it, and the processor time of all threads,
    // which tells how much of the machine the render actually had.
    std::clock_t cpuStart = std::clock();
    auto start = std::chrono::steady_clock::now();
    renderer::Render(job, frameBuffer);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;

    CountingWorld counting(*scene.ScalarWorld);
    renderer::RenderJob countingJob = driver::RenderJobOf(settings, scene, benchSeed);
    countingJob.ForTests = {.Engine = renderer::RenderEngine::Scalar, .ScalarWorld = &counting};
    countingJob.SamplesPerPixel = countingSamplesPerPixel;
    // Costs given, so that the render traces no paths of its own to predict them.
    const std::vector<std::int64_t> flatCosts(static_cast<std::size_t>(settings.Height), 1);
    countingJob.ForTests.RowCosts = flatCosts;
    renderer::Render(countingJob, frameBuffer);
    segmentTotal.fetch_add(tally.Count, std::memory_order_relaxed);
    const double pixels = static_cast<double>(settings.Width * settings.Height);
    const double segmentsPerSample =
        static_cast<double>(segmentTotal.load()) / (pixels * static_cast<double>(countingSamplesPerPixel));

    const double samples = pixels * static_cast<double>(driver::samplesPerPixel);
    std::printf("engine=%s scene=%s width=%" PRId64 " height=%" PRId64 " processes=%" PRId64 " threads=%" PRId64
                " seconds=%.3f cpu_seconds=%.3f samples_per_second=%.6g samples_per_cpu_second=%.6g"
                " segments_per_sample=%.4f\n",
                argv[1], settings.JsonFilePath.c_str(), settings.Width, settings.Height, settings.NumProcesses,
                settings.NumThreads, seconds, cpuSeconds, samples / seconds, samples / cpuSeconds, segmentsPerSample);
    return 0;
}
