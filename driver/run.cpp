#include "driver/run.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "canvas/image.h"
#include "driver/duration.h"
#include "driver/logger.h"
#include "driver/platform.h"
#include "driver/progress.h"
#include "driver/scene_loader.h"

namespace driver {

namespace {

// A failure of the run: its one log line, then status 1.
int Fail(const std::string& what, const common::Error& error) {
    Log(what + error.Text);
    return 1;
}

}  // namespace

renderer::RenderJob RenderJobOf(const Settings& settings, const renderer::WorldAndCamera& scene,
                                std::atomic<std::int64_t>* rowsDone) {
    return {.Camera = scene.Camera.get(),
            .World = scene.World.get(),
            .Width = settings.Width,
            .Height = settings.Height,
            .SamplesPerPixel = samplesPerPixel,
            .MaxDepth = maxDepth,
            .NumProcesses = settings.NumProcesses,
            .NumThreads = settings.NumThreads,
            .ProcessorLimit = settings.ProcessorLimit,
            .RowsDone = rowsDone};
}

int RunSequence(const Settings& settings) {
    std::unique_ptr<objects::SceneConfig> sceneConfig;
    if (common::MaybeError error = loadSpheresFromJSON(settings.JsonFilePath, sceneConfig)) {
        return Fail("Failed to load spheres from JSON: ", *error);
    }

    std::vector<calc::Vec3> frameBuffer(static_cast<std::size_t>(settings.Width * settings.Height));
    renderer::WorldAndCamera scene = renderer::CreateWorld(*sceneConfig);

    Log("Rendering scene...");
    std::atomic<std::int64_t> rowsDone{0};
    RenderProgress progress(rowsDone, settings.Height);
    // Only the rendering is timed, on a clock that never jumps.
    auto start = std::chrono::steady_clock::now();
    renderer::Render(RenderJobOf(settings, scene, &rowsDone), frameBuffer);
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // The status line goes before the next log line takes its place.
    progress.Finish();
    Log("Tessel Rendering Time: " + DurationText(elapsed.count()) + "\n");
    return WriteImage(settings, frameBuffer);
}

int WriteImage(const Settings& settings, std::span<const calc::Vec3> frameBuffer) {
    // The file is created only now: an existing image keeps its content until the new frame
    // is ready, at the price of finding a bad path only after the whole rendering.
    Log("Writing image to " + settings.Filename);
    std::unique_ptr<OutputFile> file;
    if (common::MaybeError error = OutputFile::Create(settings.Filename, file)) {
        return Fail("Failed to create file: ", *error);
    }
    if (common::MaybeError error = canvas::WritePPMImage(*file, frameBuffer, settings.Width, settings.Height,
                                                          samplesPerPixel)) {
        return Fail("Failed to write image: ", *error);
    }
    Log("Rendering complete.");
    file->Close();
    return 0;
}

}  // namespace driver
