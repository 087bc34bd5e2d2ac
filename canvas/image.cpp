// SPDX-License-Identifier: Apache-2.0
#include "canvas/image.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "calc/math_utils.h"

namespace canvas {

namespace {

// Pieces of at least this size reach the sink: few enough write calls for a 100 MB image,
// small enough to stay in the processor's cache.
constexpr std::size_t blockBytes = std::size_t{64} * 1024;
// "255 255 255\n"
constexpr std::size_t longestPixelLine = 12;
// A number's digits are copied four bytes at a time, whatever their count.
constexpr std::size_t copySlack = 4;

// 255.99 rather than 256 keeps 0.999 and everything clamped to it at 255.
int ColorByte(double component) {
    // Converting NaN to an integer is undefined; a component that is no number is as good
    // as no light.
    if (std::isnan(component)) {
        return 0;
    }
    return static_cast<int>(255.99 * calc::Clamp(component, 0.0, 0.999));
}

// The decimal digits of every byte value, so a pixel line is put together by copying.
struct ByteDigits {
    char Text[4];
    std::size_t Length;
};

constexpr std::array<ByteDigits, 256> MakeByteDigits() {
    std::array<ByteDigits, 256> table{};
    for (int value = 0; value < 256; ++value) {
        ByteDigits& digits = table[static_cast<std::size_t>(value)];
        if (value >= 100) {
            digits = {{static_cast<char>('0' + value / 100), static_cast<char>('0' + value / 10 % 10),
                       static_cast<char>('0' + value % 10), '\0'},
                      3};
        } else if (value >= 10) {
            digits = {{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10), '\0', '\0'}, 2};
        } else {
            digits = {{static_cast<char>('0' + value), '\0', '\0', '\0'}, 1};
        }
    }
    return table;
}

constexpr std::array<ByteDigits, 256> byteDigits = MakeByteDigits();

// Writes the component's value and the separator after it; returns the end.
char* AppendComponent(char* at, double component, char separator) {
    const ByteDigits& digits = byteDigits[static_cast<std::size_t>(ColorByte(component))];
    std::memcpy(at, digits.Text, sizeof digits.Text);
    at += digits.Length;
    *at++ = separator;
    return at;
}

char* AppendInteger(char* at, std::int64_t value) {
    // Twenty characters hold any 64-bit integer with its sign.
    return std::to_chars(at, at + 20, value).ptr;
}

}  // namespace

// The sample count is not needed: the buffer already holds each pixel's mean.
common::MaybeError WritePPMImage(const ByteSink& out, std::span<const calc::Vec3> frameBuffer, std::int64_t width,
                                 std::int64_t height, std::int64_t /*samplesPerPixel*/) {
    // Room for a full block plus the line that crosses its end; the header fits too.
    const auto buffer = std::make_unique<char[]>(blockBytes + longestPixelLine + copySlack);
    char* const begin = buffer.get();
    char* at = begin;
    std::memcpy(at, "P3\n", 3);
    at = AppendInteger(at + 3, width);
    *at++ = ' ';
    at = AppendInteger(at, height);
    std::memcpy(at, "\n255\n", 5);
    at += 5;

    // The file starts with the top row; row 0 of the buffer is the bottom one.
    for (std::int64_t row = height - 1; row >= 0; --row) {
        const calc::Vec3* pixel = frameBuffer.data() + row * width;
        for (std::int64_t col = 0; col < width; ++col, ++pixel) {
            at = AppendComponent(at, pixel->X, ' ');
            at = AppendComponent(at, pixel->Y, ' ');
            at = AppendComponent(at, pixel->Z, '\n');
            if (static_cast<std::size_t>(at - begin) >= blockBytes) {
                if (common::MaybeError error = out({begin, static_cast<std::size_t>(at - begin)})) {
                    return error;
                }
                at = begin;
            }
        }
    }
    if (at != begin) {
        return out({begin, static_cast<std::size_t>(at - begin)});
    }
    return std::nullopt;
}

std::uint64_t PPMImageBytes(std::span<const calc::Vec3> frameBuffer, std::int64_t width, std::int64_t height) {
    char header[64];
    char* end = AppendInteger(header, width);
    end = AppendInteger(end, height);
    // "P3\n", the two numbers with a space and a line break, "255\n".
    std::uint64_t bytes = 3 + static_cast<std::uint64_t>(end - header) + 2 + 4;
    for (std::int64_t row = 0; row < height; ++row) {
        const calc::Vec3* pixel = frameBuffer.data() + row * width;
        for (std::int64_t col = 0; col < width; ++col, ++pixel) {
            // Three numbers, two spaces and a line break.
            bytes += byteDigits[static_cast<std::size_t>(ColorByte(pixel->X))].Length +
                     byteDigits[static_cast<std::size_t>(ColorByte(pixel->Y))].Length +
                     byteDigits[static_cast<std::size_t>(ColorByte(pixel->Z))].Length + 3;
        }
    }
    return bytes;
}

}  // namespace canvas
