#include "canvas/image.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "calc/math_utils.h"

namespace canvas {

namespace {

// 255.99 rather than 256 keeps 0.999 and everything clamped to it at 255.
int ColorByte(double component) {
    // Converting NaN to an integer is undefined; a component that is no number is as good
    // as no light.
    if (std::isnan(component)) {
        return 0;
    }
    return static_cast<int>(255.99 * calc::Clamp(component, 0.0, 0.999));
}

}  // namespace

// The sample count is not needed: the buffer already holds each pixel's mean.
common::MaybeError WritePPMImage(const ByteSink& out, std::span<const calc::Vec3> frameBuffer, std::int64_t width,
                                 std::int64_t height, std::int64_t /*samplesPerPixel*/) {
    char text[64];
    int length = std::snprintf(text, sizeof text, "P3\n%" PRId64 " %" PRId64 "\n255\n", width, height);
    if (common::MaybeError error = out({text, static_cast<std::size_t>(length)})) {
        return error;
    }
    // The file starts with the top row; row 0 of the buffer is the bottom one.
    for (std::int64_t row = height - 1; row >= 0; --row) {
        for (std::int64_t col = 0; col < width; ++col) {
            const calc::Vec3& pixel = frameBuffer[static_cast<std::size_t>(row * width + col)];
            length = std::snprintf(text, sizeof text, "%d %d %d\n", ColorByte(pixel.X), ColorByte(pixel.Y),
                                   ColorByte(pixel.Z));
            if (common::MaybeError error = out({text, static_cast<std::size_t>(length)})) {
                return error;
            }
        }
    }
    return std::nullopt;
}

}  // namespace canvas
