// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "calc/vec3.h"
#include "common/error.h"

namespace canvas {

// Where image text goes, a piece at a time; returns the write's error, if any.
using ByteSink = std::function<common::MaybeError(std::string_view bytes)>;

// Writes the frame as plain-text PPM (P3, 255), top row first; returns the first failing
// write's error unchanged, and writes nothing after it.
common::MaybeError WritePPMImage(const ByteSink& out, std::span<const calc::Vec3> frameBuffer, std::int64_t width,
                                 std::int64_t height, std::int64_t samplesPerPixel);

// The number of bytes WritePPMImage writes for this frame, exactly: for making room before
// the first byte is written.
std::uint64_t PPMImageBytes(std::span<const calc::Vec3> frameBuffer, std::int64_t width, std::int64_t height);

}  // namespace canvas
