// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "calc/vec3.h"
#include "canvas/intersectable.h"
#include "emitters/camera.h"
#include "renderer/bands.h"
#include "renderer/lane_world.h"
#include "renderer/renderer.h"

namespace renderer {

// Everything one render call shares with its tasks; only the buffer's entries are written.
// Buffer holds the listed rows one after another: entry i * Width + x is pixel x of row
// Rows[i]. Bands are ranges of list positions.
struct Frame {
    std::span<calc::Vec3> Buffer;
    std::span<const std::int64_t> Rows;
    std::int64_t Width;
    std::int64_t Height;
    const emitters::Camera& Camera;
    // What the lane engine traces; null when the scalar engine renders.
    const LaneWorld* World;
    // What the scalar engine searches (EngineChoice::ScalarWorld); null when only the lanes
    // render.
    const canvas::Intersectable* ScalarWorld;
    std::int64_t SamplesPerPixel;
    std::int64_t MaxDepth;
    std::atomic<std::int64_t>* RowsDone;
    std::uint64_t Seed;
};

}  // namespace renderer
