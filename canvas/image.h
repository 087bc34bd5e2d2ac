#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "calc/vec3.h"
#include "common/error.h"

namespace canvas {

// Where image text goes: one call per piece, unbuffered, so a failure is noticed at the
// piece that it concerns.
class Writer {
public:
    virtual ~Writer() = default;
    virtual common::MaybeError Write(std::string_view bytes) = 0;
};

// Writes the frame as plain-text PPM (P3, 255), top row first; returns the first failing
// write's error unchanged.
common::MaybeError WritePPMImage(Writer& out, std::span<const calc::Vec3> frameBuffer, std::int64_t width,
                                 std::int64_t height, std::int64_t samplesPerPixel);

}  // namespace canvas
