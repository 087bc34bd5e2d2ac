// SPDX-License-Identifier: Apache-2.0
#include "driver/run.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "calc/random.h"
#include "canvas/image.h"
#include "common/large_array.h"
#include "common/quote.h"
#include "driver/duration.h"
#include "driver/logger.h"
#include "driver/output_file.h"
#include "driver/progress.h"
#include "driver/scene_loader.h"

namespace driver {

namespace {

// What a step of the image file reports when memory runs out.
common::Error NoMemoryForWriting(const std::string& shownPath) {
    return {"not enough memory for writing " + shownPath};
}

// Creates the output file for the image, once the leader holds the frame. `shownPath` is the
// file's path as messages show it.
common::MaybeError CreateImageFile(const std::string& path, const std::string& shownPath,
                                   std::unique_ptr<OutputFile>& file) {
    try {
        return OutputFile::Create(path, file,
                                  [&shownPath] { Log("Waiting for another process to finish writing " + shownPath); });
    } catch (const std::bad_alloc&) {
        return NoMemoryForWriting(shownPath);
    }
}

// Writes the image into `file` and puts it in place of what the path held; until the last
// byte is written the path keeps what it had. The file is let go before this returns, so a
// failed image is cleared away before its failure is told.
common::MaybeError WriteImage(std::unique_ptr<OutputFile> file, std::span<const calc::Vec3> frameBuffer,
                              const Settings& settings, const std::string& shownPath) {
    try {
        if (common::MaybeError error =
                file->Begin(canvas::PPMImageBytes(frameBuffer, settings.Width, settings.Height))) {
            return error;
        }
        if (common::MaybeError error =
                canvas::WritePPMImage([&file](std::string_view bytes) { return file->Write(bytes); }, frameBuffer,
                                      settings.Width, settings.Height, samplesPerPixel)) {
            return error;
        }
        return file->Commit();
    } catch (const std::bad_alloc&) {
        return NoMemoryForWriting(shownPath);
    }
}

// The world and the camera, and the frame buffer, all black; nothing when memory runs out for
// either. The buffer comes second, so that the memory the world's build needs for a while is
// not held beside the frame.
common::MaybeError SetUp(objects::SceneConfig&& sceneConfig, std::size_t pixels, const Settings& settings,
                         common::LargeArray<calc::Vec3>& buffer, renderer::WorldAndCamera& scene) {
    const std::size_t count = sceneConfig.Spheres.Size();
    try {
        scene = renderer::CreateWorld(std::move(sceneConfig), settings.ProcessorLimit);
    } catch (const std::bad_alloc&) {
        return common::Error{"not enough memory for a world of " + std::to_string(count) + " spheres"};
    }
    try {
        buffer.resize(pixels);
    } catch (const std::bad_alloc&) {
        scene = {};
        return common::Error{"not enough memory for a " + std::to_string(settings.Width) + "x" +
                             std::to_string(settings.Height) + " image"};
    }
    return std::nullopt;
}

// Whether a step failed anywhere in the crew; the leader then logs the failure's one line,
// `what` followed by its text.
bool Failed(Crew& crew, const std::string& what, common::MaybeError own) {
    common::MaybeError failure = crew.FirstFailure(std::move(own));
    if (failure && crew.Leads()) {
        Log(what + failure->Text);
    }
    return failure.has_value();
}

}  // namespace

renderer::RenderJob RenderJobOf(const Settings& settings, const renderer::WorldAndCamera& scene, std::uint64_t seed,
                                std::atomic<std::int64_t>* rowsDone, renderer::RenderCost* cost) {
    return {.Camera = scene.Camera.get(),
            .World = scene.World.get(),
            .Width = settings.Width,
            .Height = settings.Height,
            .SamplesPerPixel = samplesPerPixel,
            .MaxDepth = maxDepth,
            .NumProcesses = settings.NumProcesses,
            .NumThreads = settings.NumThreads,
            .ProcessorLimit = settings.ProcessorLimit,
            .RowsDone = rowsDone,
            .Cost = cost,
            .Seed = seed};
}

common::MaybeError RenderWithin(const std::function<void()>& render) {
    try {
        render();
    } catch (const std::bad_alloc&) {
        return common::Error{"not enough memory for the render tasks"};
    } catch (const std::system_error& error) {
        // What the system's threads may still refuse (a lock); a thread that cannot start is
        // no failure, its work left to the others.
        return common::Error{"a render task failed: " + error.code().message()};
    }
    return std::nullopt;
}

common::MaybeError LoneProcess::LoadScene(const std::string& path, objects::SceneConfig& sceneConfig) {
    return loadSpheresFromJSON(path, sceneConfig);
}

std::uint64_t LoneProcess::RunSeed() { return calc::UnpredictableSeed(); }

std::size_t LoneProcess::PixelsHeld(std::int64_t width, std::int64_t height) const {
    return static_cast<std::size_t>(width * height);
}

common::MaybeError LoneProcess::RenderFrame(const renderer::RenderJob& job, std::span<calc::Vec3> buffer) {
    return RenderWithin([&] { renderer::Render(job, buffer); });
}

int RunSequence(const Settings& settings, Crew& crew) {
    objects::SceneConfig sceneConfig;
    common::MaybeError loadFailure = crew.LoadScene(settings.JsonFilePath, sceneConfig);
    std::error_code absent;
    if (loadFailure && settings.SceneIsDefault && !std::filesystem::exists(settings.JsonFilePath, absent)) {
        loadFailure->Text += MissingDefaultSceneAdvice(InstalledScenesFolder());
    }
    if (Failed(crew, std::string(loadFailed), std::move(loadFailure))) {
        return 1;
    }

    const std::string renderFailed = "Failed to render scene: ";
    common::LargeArray<calc::Vec3> buffer;
    renderer::WorldAndCamera scene;
    if (Failed(
            crew, renderFailed,
            SetUp(std::move(sceneConfig), crew.PixelsHeld(settings.Width, settings.Height), settings, buffer, scene))) {
        return 1;
    }

    if (crew.Leads()) {
        Log("Rendering scene...");
    }
    const std::uint64_t seed = crew.RunSeed();
    std::atomic<std::int64_t> rowsDone{0};
    renderer::RenderCost cost;
    std::optional<RenderProgress> progress;
    if (crew.ShowsProgress()) {
        progress.emplace(rowsDone, settings.Height, cost);
    }
    // Only the rendering is timed, on a clock that never jumps, from the moment every member
    // is ready until the leader holds the whole frame: the time a user waits for it.
    crew.ReadyToRender();
    auto start = std::chrono::steady_clock::now();
    common::MaybeError renderFailure =
        crew.RenderFrame(RenderJobOf(settings, scene, seed, progress ? &rowsDone : nullptr,
                                     progress && progress->Showing() ? &cost : nullptr),
                         buffer);
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // The status line goes before the next log line takes its place.
    if (progress) {
        progress->Finish();
    }
    if (Failed(crew, renderFailed, std::move(renderFailure))) {
        return 1;
    }

    const std::string shownPath = common::PlainOrQuoted(settings.Filename);
    if (crew.Leads()) {
        Log("Tessel Rendering Time: " + DurationText(elapsed.count()) + "\n");
        // The file is created only now: an existing image keeps its content until the new
        // frame is ready, at the price of finding a bad path only after the whole rendering.
        Log("Writing image to " + shownPath);
    }
    // Every member ends with the leader's outcome, so a failed image file fails them all.
    std::unique_ptr<OutputFile> file;
    if (Failed(crew, "Failed to create file: ",
               crew.Leads() ? CreateImageFile(settings.Filename, shownPath, file) : std::nullopt)) {
        return 1;
    }
    if (Failed(crew, "Failed to write image: ",
               crew.Leads() ? WriteImage(std::move(file), buffer, settings, shownPath) : std::nullopt)) {
        return 1;
    }
    if (crew.Leads()) {
        Log("Rendering complete.");
    }
    return 0;
}

}  // namespace driver
