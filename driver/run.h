#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "calc/vec3.h"
#include "driver/command_line.h"
#include "renderer/renderer.h"

namespace driver {

// Fixed for every run; not options.
inline constexpr std::int64_t samplesPerPixel = 100;
inline constexpr std::int64_t maxDepth = 50;

// The render of `scene` that the settled command line asks for.
renderer::RenderJob RenderJobOf(const Settings& settings, const renderer::WorldAndCamera& scene,
                                std::atomic<std::int64_t>* rowsDone = nullptr);

// Loads the scene, renders it and writes the image, logging progress and failures to
// standard error. Returns the exit status: 0 on success, 1 on a failure of the run.
int RunSequence(const Settings& settings);

// The end of a run once the frame is complete: logs "Writing image to", creates the output
// file, writes the image into it and logs completion. Returns the exit status; a failure has
// been logged.
int WriteImage(const Settings& settings, std::span<const calc::Vec3> frameBuffer);

}  // namespace driver
