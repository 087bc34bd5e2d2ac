// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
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
    // The predicted cost done, and each listed row's cost; both null when no one asks.
    RenderCost* Cost;
    const std::int64_t* RowCosts;
};

// Counts the pixels of list positions [first, end) (pixel x of list row i at i * Width + x)
// as finished: the rows they complete in the rows done, and their share of their rows'
// predicted cost as done, so that the cost done of a row reaches the row's cost exactly.
inline void CountFinishedPixels(const Frame& frame, std::int64_t first, std::int64_t end) {
    const std::int64_t rows = end / frame.Width - first / frame.Width;
    if (frame.RowsDone != nullptr && rows > 0) {
        frame.RowsDone->fetch_add(rows, std::memory_order_relaxed);
    }
    if (frame.Cost == nullptr) {
        return;
    }
    // The cost of the first `pixels` pixels of list row `row`.
    auto share = [&frame](std::int64_t row, std::int64_t pixels) {
        const std::int64_t rowCost = frame.RowCosts[row];
        return pixels == frame.Width
                   ? rowCost
                   : static_cast<std::int64_t>(static_cast<double>(rowCost) * static_cast<double>(pixels) /
                                               static_cast<double>(frame.Width));
    };
    std::int64_t cost = 0;
    for (std::int64_t position = first; position < end;) {
        const std::int64_t row = position / frame.Width;
        const std::int64_t rowEnd = std::min(end, (row + 1) * frame.Width);
        cost += share(row, rowEnd - row * frame.Width) - share(row, position - row * frame.Width);
        position = rowEnd;
    }
    frame.Cost->Done.fetch_add(cost, std::memory_order_relaxed);
}

}  // namespace renderer
