// SPDX-License-Identifier: Apache-2.0
// What bench/run_scaling_bench.py needs from inside a render, on tessel's own world and code:
//
//   tessel_schedule_bench rows [tessel's options]
//       Every row rendered alone on one thread and timed, then the cost of every row as the
//       render predicts it, and how long that prediction takes on the run's processors.
//       Prints {"measured": [ns per row...], "predicted": [...], "predict_seconds": s}.
//   tessel_schedule_bench progress [tessel's options]
//       One render as tessel runs it, the share done read every few milliseconds, by the
//       count of rows and by their predicted cost. Prints {"seconds": s, "predicted_at": s,
//       "samples": [[seconds, rows share, cost share]...]}, predicted_at the moment the
//       rows' cost was known (the prediction's cost, with the start of the threads).
//
// The options are tessel's own (-j, -wi, -hi, -p, -t), settled the same way.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/scene_options.h"
#include "driver/command_line.h"
#include "driver/progress.h"
#include "driver/run.h"
#include "renderer/renderer.h"

namespace {

// A fixed seed, so that every run traces the same paths.
constexpr std::uint64_t benchSeed = 1;
constexpr std::chrono::milliseconds readInterval{5};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintList(const char* name, const std::vector<std::int64_t>& values) {
    std::printf("\"%s\": [", name);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::printf("%s%lld", i == 0 ? "" : ", ", static_cast<long long>(values[i]));
    }
    std::printf("]");
}

int Rows(const driver::Settings& settings, const renderer::WorldAndCamera& scene) {
    std::vector<std::int64_t> all(static_cast<std::size_t>(settings.Height));
    std::vector<std::int64_t> measured;
    std::vector<calc::Vec3> row(static_cast<std::size_t>(settings.Width));
    renderer::RenderJob one = driver::RenderJobOf(settings, scene, benchSeed);
    one.NumProcesses = one.NumThreads = one.ProcessorLimit = 1;
    for (std::int64_t y = 0; y < settings.Height; ++y) {
        all[static_cast<std::size_t>(y)] = y;
        const auto start = std::chrono::steady_clock::now();
        renderer::RenderRowList(one, std::span(&all[static_cast<std::size_t>(y)], 1), row);
        const auto took = std::chrono::steady_clock::now() - start;
        measured.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    const renderer::RenderJob job = driver::RenderJobOf(settings, scene, benchSeed);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::int64_t> predicted = renderer::PredictRowCosts(job, all);
    const double predictSeconds = SecondsSince(start);
    std::printf("{");
    PrintList("measured", measured);
    std::printf(", ");
    PrintList("predicted", predicted);
    std::printf(", \"predict_seconds\": %.6f}\n", predictSeconds);
    return 0;
}

int Progress(const driver::Settings& settings, const renderer::WorldAndCamera& scene) {
    std::atomic<std::int64_t> rowsDone{0};
    renderer::RenderCost cost;
    const renderer::RenderJob job = driver::RenderJobOf(settings, scene, benchSeed, &rowsDone, &cost);
    std::vector<calc::Vec3> frameBuffer(static_cast<std::size_t>(settings.Width * settings.Height));
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    double predictedAt = -1;
    std::vector<std::string> samples;
    std::thread reader([&] {
        // Asked without pause until the prediction ends, to time it; then every few milliseconds.
        while (!done.load() && cost.Total.load(std::memory_order_acquire) == 0) {
            std::this_thread::yield();
        }
        predictedAt = SecondsSince(start);
        while (!done.load()) {
            std::this_thread::sleep_for(readInterval);
            const double now = SecondsSince(start);
            char sample[96];
            // The share the progress line shows: the time by which the predicted schedule
            // finishes the cost done.
            std::snprintf(sample, sizeof sample, "[%.6f, %.6f, %.6f]", now,
                          static_cast<double>(rowsDone.load()) / static_cast<double>(settings.Height),
                          driver::DoneFraction(rowsDone.load(), settings.Height, cost));
            samples.push_back(sample);
        }
    });
    renderer::Render(job, frameBuffer);
    const double seconds = SecondsSince(start);
    done.store(true);
    reader.join();
    std::printf("{\"seconds\": %.6f, \"predicted_at\": %.6f, \"samples\": [", seconds, predictedAt);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::printf("%s%s", i == 0 ? "" : ", ", samples[i].c_str());
    }
    std::printf("]}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode != "rows" && mode != "progress") {
        std::fprintf(stderr, "usage: %s rows|progress [tessel's options]\n", argv[0]);
        return 2;
    }
    driver::Settings settings;
    objects::SceneConfig sceneConfig;
    if (std::optional<int> status = bench::SettleAndLoad(argc - 1, argv + 1, settings, sceneConfig)) {
        return *status;
    }
    const renderer::WorldAndCamera scene = renderer::CreateWorld(std::move(sceneConfig), settings.ProcessorLimit);
    return mode == "rows" ? Rows(settings, scene) : Progress(settings, scene);
}
