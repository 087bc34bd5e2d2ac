// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "calc/vec3.h"
#include "common/error.h"
#include "driver/command_line.h"
#include "renderer/renderer.h"

namespace driver {

// Fixed for every run; not options.
inline constexpr std::int64_t samplesPerPixel = 100;
inline constexpr std::int64_t maxDepth = 50;

// The render of `scene` that the settled command line asks for, its noise drawn from `seed`.
renderer::RenderJob RenderJobOf(const Settings& settings, const renderer::WorldAndCamera& scene, std::uint64_t seed,
                                std::atomic<std::int64_t>* rowsDone = nullptr, renderer::RenderCost* cost = nullptr);

// Runs `render`, a call of the renderer, and returns what stopped it: memory running out, or
// a call of the system's threads that failed.
common::MaybeError RenderWithin(const std::function<void()>& render);

// Who takes part in a run and how they share it: this process alone, or every rank of an MPI
// job. The run sequence is the same for all of them; only these steps differ. Every member
// calls them in the same order, so a crew that spans processes may exchange data in them.
class Crew {
public:
    virtual ~Crew() = default;

    // Whether this member speaks for the run: it alone logs and writes the image.
    virtual bool Leads() const = 0;

    // Decodes the scene file at `path` into `sceneConfig` on every member. Returns this member's
    // own failure, or the failure of another member that left it nothing to decode.
    virtual common::MaybeError LoadScene(const std::string& path, objects::SceneConfig& sceneConfig) = 0;

    // Every member brings its own failure of a step, or none; every member gets back the
    // failure of the first member that had one, or none when no member failed.
    virtual common::MaybeError FirstFailure(common::MaybeError own) = 0;

    // How many pixels this member holds: the leader the whole frame, the others their share.
    virtual std::size_t PixelsHeld(std::int64_t width, std::int64_t height) const = 0;

    // Whether a progress line may be shown while rendering.
    virtual bool ShowsProgress() const = 0;

    // The run's seed, the same on every member and drawn afresh at every run: every pixel's
    // noise derives from it and the pixel's place, so the members' rows make one frame.
    virtual std::uint64_t RunSeed() = 0;

    // Returns when every member is ready to render; the rendering clock starts then.
    virtual void ReadyToRender() = 0;

    // Renders this member's rows into `buffer` (PixelsHeld entries). Returns this member's own
    // failure, as LoadScene does. Without a failure anywhere the leader's buffer then holds the
    // whole frame, row 0 at the bottom.
    virtual common::MaybeError RenderFrame(const renderer::RenderJob& job, std::span<calc::Vec3> buffer) = 0;
};

// This process renders the whole frame by itself.
class LoneProcess : public Crew {
public:
    bool Leads() const override { return true; }
    // loadSpheresFromJSON: decodes the file as it reads it, holding a piece of its text at a time.
    common::MaybeError LoadScene(const std::string& path, objects::SceneConfig& sceneConfig) override;
    common::MaybeError FirstFailure(common::MaybeError own) override { return own; }
    std::size_t PixelsHeld(std::int64_t width, std::int64_t height) const override;
    bool ShowsProgress() const override { return true; }
    std::uint64_t RunSeed() override;
    void ReadyToRender() override {}
    common::MaybeError RenderFrame(const renderer::RenderJob& job, std::span<calc::Vec3> buffer) override;
};

// Loads the scene (Crew::LoadScene: loadSpheresFromJSON for a lone process) into a
// SceneConfig, builds the world and the camera (renderer::CreateWorld), renders the frame
// (renderer::Render) and writes the image (canvas::WritePPMImage), logging progress and
// failures to standard error from the leader. Returns the exit status, the same on every
// member: 0 on success, 1 on a failure of the run.
int RunSequence(const Settings& settings, Crew& crew);

}  // namespace driver
