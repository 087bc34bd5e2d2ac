// SPDX-License-Identifier: Apache-2.0
#include "canvas/image.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "calc/math_utils.h"

namespace {

using calc::Vec3;

// Keeps every piece written; the write numbered failAt fails.
class RecordingWriter {
public:
    explicit RecordingWriter(int failAt = 0) : failAt_(failAt) {}

    common::MaybeError operator()(std::string_view bytes) {
        ++calls;
        if (calls == failAt_) {
            return common::Error{"no space left"};
        }
        pieces.emplace_back(bytes);
        return std::nullopt;
    }

    std::string Text() const {
        std::string text;
        for (const std::string& piece : pieces) {
            text += piece;
        }
        return text;
    }

    int calls = 0;
    std::vector<std::string> pieces;

private:
    int failAt_;
};

std::string WrittenText(const std::vector<Vec3>& frame, std::int64_t width, std::int64_t height,
                        std::int64_t samplesPerPixel = 100) {
    RecordingWriter out;
    EXPECT_EQ(canvas::WritePPMImage(std::ref(out), frame, width, height, samplesPerPixel), std::nullopt);
    return out.Text();
}

// Row 0 is the bottom row, so it is written last.
const std::vector<Vec3> twoByTwo = {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}, {2, -1, 0.999}};

TEST(WritePPMImage, WritesTheHeaderThenOneLinePerPixelTopRowFirst) {
    EXPECT_EQ(WrittenText(twoByTwo, 2, 2), "P3\n2 2\n255\n127 127 127\n255 0 255\n0 0 0\n255 255 255\n");
}

TEST(WritePPMImage, ClampsScalesAndTruncatesEachComponent) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Vec3 Color;
        std::string Line;
    };
    for (const Case& c : std::vector<Case>{
             {{0.996, 0.997, 0.5}, "254 255 127\n"},
             {{0.003, 0.004, 0.25}, "0 1 63\n"},
             {{-0.0, -inf, -5}, "0 0 0\n"},
             {{0.999, 1, inf}, "255 255 255\n"},
             // A component that is no number has no defined byte; it is written as no light.
             {{nan, 0.5, nan}, "0 127 0\n"},
         }) {
        EXPECT_EQ(WrittenText({c.Color}, 1, 1), "P3\n1 1\n255\n" + c.Line) << c.Color.String();
    }
}

// The image as printf formats it, one line at a time: what the writer replaced, kept here as
// the reference its bytes must match.
std::string PrintfText(const std::vector<Vec3>& frame, std::int64_t width, std::int64_t height) {
    auto colorByte = [](double component) {
        return std::isnan(component) ? 0 : static_cast<int>(255.99 * calc::Clamp(component, 0.0, 0.999));
    };
    char line[64];
    std::snprintf(line, sizeof line, "P3\n%" PRId64 " %" PRId64 "\n255\n", width, height);
    std::string text = line;
    for (std::int64_t row = height - 1; row >= 0; --row) {
        for (std::int64_t col = 0; col < width; ++col) {
            const Vec3& pixel = frame[static_cast<std::size_t>(row * width + col)];
            std::snprintf(line, sizeof line, "%d %d %d\n", colorByte(pixel.X), colorByte(pixel.Y), colorByte(pixel.Z));
            text += line;
        }
    }
    return text;
}

TEST(WritePPMImage, BytesAreThoseOfPrintfFormattingForEveryKindOfValue) {
    // Each byte value's lower bound, the doubles either side of it and the middle of its
    // range (where rounding instead of truncating would go wrong), then values outside the
    // range, signed zeros, infinities and NaN: enough pixels to fill several blocks.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  1.5,
                                  255.0,
                                  -1e-300,
                                  -1.0,
                                  1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min(),
                                  0.999,
                                  std::nextafter(0.999, 0.0),
                                  std::nextafter(0.999, 1.0)};
    for (int value = 0; value <= 256; ++value) {
        const double lower = value / 255.99;
        const double middle = (value + 0.5) / 255.99;
        values.insert(values.end(), {lower, std::nextafter(lower, 0.0), std::nextafter(lower, 1.0), middle,
                                     std::nextafter(middle, 0.0), std::nextafter(middle, 1.0)});
    }
    std::vector<Vec3> frame;
    const std::int64_t width = 97;
    const std::int64_t height = 211;
    for (std::size_t i = 0; frame.size() < static_cast<std::size_t>(width * height); ++i) {
        // Neighbouring values in different channels, so each channel meets each value.
        frame.push_back(
            {values[i % values.size()], values[(i * 7 + 3) % values.size()], values[(i * 13 + 5) % values.size()]});
    }
    const std::string text = WrittenText(frame, width, height);
    EXPECT_EQ(text, PrintfText(frame, width, height));
    // The room made for an image in place is its size exactly.
    EXPECT_EQ(canvas::PPMImageBytes(frame, width, height), text.size());
}

TEST(WritePPMImage, EmptyImageIsTheHeaderAlone) {
    for (auto [width, height] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{0, 0}}) {
        const std::string header = "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        EXPECT_EQ(WrittenText(twoByTwo, width, height), header);
        EXPECT_EQ(canvas::PPMImageBytes(twoByTwo, width, height), header.size());
    }
}

TEST(WritePPMImage, SampleCountDoesNotChangeTheFile) {
    const std::string reference = WrittenText(twoByTwo, 2, 2, 100);
    for (std::int64_t samplesPerPixel : {1, 0, -7, 1000000}) {
        EXPECT_EQ(WrittenText(twoByTwo, 2, 2, samplesPerPixel), reference) << samplesPerPixel;
    }
}

// A frame of 40,000 pixel lines of 12 bytes each: several blocks.
const std::vector<Vec3> bigFrame(200 * 200, Vec3{1, 1, 1});

TEST(WritePPMImage, WritesInBlocksOfAtLeast64KiBOnPixelLineBoundaries) {
    RecordingWriter out;
    ASSERT_EQ(canvas::WritePPMImage(std::ref(out), bigFrame, 200, 200, 100), std::nullopt);
    ASSERT_GT(out.pieces.size(), 2u);
    for (std::size_t i = 0; i < out.pieces.size(); ++i) {
        if (i + 1 < out.pieces.size()) {
            EXPECT_GE(out.pieces[i].size(), 65536u) << "piece " << i;
        }
        EXPECT_EQ(out.pieces[i].back(), '\n') << "piece " << i;
    }
}

TEST(WritePPMImage, StopsAtTheFirstFailingWrite) {
    RecordingWriter counting;
    ASSERT_EQ(canvas::WritePPMImage(std::ref(counting), bigFrame, 200, 200, 100), std::nullopt);
    const int total = counting.calls;
    for (int failAt : {1, 2, total}) {
        RecordingWriter out(failAt);
        common::MaybeError error = canvas::WritePPMImage(std::ref(out), bigFrame, 200, 200, 100);
        ASSERT_TRUE(error.has_value()) << failAt;
        EXPECT_EQ(error->Text, "no space left");
        EXPECT_EQ(out.calls, failAt);
        EXPECT_EQ(out.pieces.size(), static_cast<std::size_t>(failAt - 1));
    }
}

}  // namespace
