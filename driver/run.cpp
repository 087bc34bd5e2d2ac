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

// Creates the output file and writes the image into it: the end of a run once the leader
// holds the frame. Until the last byte is written the path keeps what it had.
common::MaybeError WriteImageFile(const Settings& settings, std::span<const calc::Vec3> frameBuffer,
                                  std::string& failedStep) {
    failedStep = "Failed to create file: ";
    try {
        std::unique_ptr<OutputFile> file;
        const std::string shownPath = common::PlainOrQuoted(settings.Filename);
        if (common::MaybeError error = OutputFile::Create(settings.Filename, file, [&shownPath] {
                Log("Waiting for another process to finish writing " + shownPath);
            })) {
            return error;
        }
        failedStep = "Failed to write image: ";
        if (common::MaybeError error = file->Begin(canvas::PPMImageBytes(frameBuffer, settings.Width, settings.Height))) {
            return error;
        }
        if (common::MaybeError error = canvas::WritePPMImage(
                [&file](std::string_view bytes) { return file->Write(bytes); }, frameBuffer, settings.Width,
                settings.Height, samplesPerPixel)) {
            return error;
        }
        return file->Commit();
    } catch (const std::bad_alloc&) {
        return common::Error{"not enough memory for writing " + common::PlainOrQuoted(settings.Filename)};
    }
}

// The world, for the lane engine, which renders every run, and the frame buffer, all black;
// nothing when memory runs out for either. The buffer comes second, so that the memory the
// world's build needs for a while is not held beside the frame.
common::MaybeError SetUp(objects::SphereValues&& spheres, std::size_t pixels, const Settings& settings,
                         common::LargeArray<calc::Vec3>& buffer, renderer::WorldAndCamera& scene) {
    const std::size_t count = spheres.Size();
    try {
        scene = renderer::CreateLaneWorld(std::move(spheres), settings.ProcessorLimit);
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
            .Seed = seed,
            .Spheres = scene.Spheres.get()};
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

common::MaybeError LoneProcess::LoadScene(const std::string& path, objects::SphereValues& spheres) {
    return LoadSceneFile(path, spheres);
}

std::uint64_t LoneProcess::RunSeed() { return calc::UnpredictableSeed(); }

std::size_t LoneProcess::PixelsHeld(std::int64_t width, std::int64_t height) const {
    return static_cast<std::size_t>(width * height);
}

common::MaybeError LoneProcess::RenderFrame(const renderer::RenderJob& job, std::span<calc::Vec3> buffer) {
    return RenderWithin([&] { renderer::Render(job, buffer); });
}

int RunSequence(const Settings& settings, Crew& crew) {
    objects::SphereValues spheres;
    common::MaybeError loadFailure = crew.LoadScene(settings.JsonFilePath, spheres);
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
    if (Failed(crew, renderFailed,
               SetUp(std::move(spheres), crew.PixelsHeld(settings.Width, settings.Height), settings, buffer, scene))) {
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

    common::MaybeError writeFailure;
    std::string failedStep;
    if (crew.Leads()) {
        Log("Tessel Rendering Time: " + DurationText(elapsed.count()) + "\n");
        // The file is created only now: an existing image keeps its content until the new
        // frame is ready, at the price of finding a bad path only after the whole rendering.
        Log("Writing image to " + common::PlainOrQuoted(settings.Filename));
        writeFailure = WriteImageFile(settings, buffer, failedStep);
        if (!writeFailure) {
            Log("Rendering complete.");
        }
    }
    // Every member ends with the leader's outcome, so a failed image file fails them all.
    return Failed(crew, failedStep, std::move(writeFailure)) ? 1 : 0;
}

}  // namespace driver
