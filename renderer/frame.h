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
    // Null when only the lane engine renders (see RenderJob::World).
    const canvas::Intersectable* World;
    // The same world for the lane engine; null when the scalar engine renders.
    const LaneWorld* Spheres;
    std::int64_t SamplesPerPixel;
    std::int64_t MaxDepth;
    std::atomic<std::int64_t>* RowsDone;
    std::uint64_t Seed;
    // The predicted cost done, and each listed row's cost; both null when no one asks.
    RenderCost* Cost;
    const std::int64_t* RowCosts;
};

// Counts list positions [first, end) as finished rows, and their cost as done.
inline void CountFinishedRows(const Frame& frame, std::int64_t first, std::int64_t end) {
    if (frame.RowsDone != nullptr) {
        frame.RowsDone->fetch_add(end - first, std::memory_order_relaxed);
    }
    if (frame.Cost != nullptr) {
        std::int64_t cost = 0;
        for (std::int64_t i = first; i < end; ++i) {
            cost += frame.RowCosts[i];
        }
        frame.Cost->Done.fetch_add(cost, std::memory_order_relaxed);
    }
}

}  // namespace renderer
