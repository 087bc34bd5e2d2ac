#include "canvas/image.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using calc::Vec3;

// Keeps every piece written; the write numbered failAt (1 for the header) fails.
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

// Row 0 is the bottom row, so it is written last.
const std::vector<Vec3> twoByTwo = {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}, {2, -1, 0.999}};

TEST(WritePPMImage, WritesTheHeaderThenOneLinePerPixelTopRowFirst) {
    RecordingWriter out;
    EXPECT_EQ(canvas::WritePPMImage(std::ref(out), twoByTwo, 2, 2, 100), std::nullopt);
    EXPECT_EQ(out.pieces,
              (std::vector<std::string>{"P3\n2 2\n255\n", "127 127 127\n", "255 0 255\n", "0 0 0\n", "255 255 255\n"}));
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
        RecordingWriter out;
        EXPECT_EQ(canvas::WritePPMImage(std::ref(out), std::vector<Vec3>{c.Color}, 1, 1, 1), std::nullopt);
        ASSERT_EQ(out.pieces.size(), 2u);
        EXPECT_EQ(out.pieces[1], c.Line) << c.Color.String();
    }
}

TEST(WritePPMImage, EmptyImageIsTheHeaderAlone) {
    for (auto [width, height] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{0, 0}}) {
        RecordingWriter out;
        EXPECT_EQ(canvas::WritePPMImage(std::ref(out), twoByTwo, width, height, 100), std::nullopt);
        EXPECT_EQ(out.Text(), "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    }
}

TEST(WritePPMImage, SampleCountDoesNotChangeTheFile) {
    RecordingWriter reference;
    ASSERT_EQ(canvas::WritePPMImage(std::ref(reference), twoByTwo, 2, 2, 100), std::nullopt);
    for (std::int64_t samplesPerPixel : {1, 0, -7, 1000000}) {
        RecordingWriter out;
        EXPECT_EQ(canvas::WritePPMImage(std::ref(out), twoByTwo, 2, 2, samplesPerPixel), std::nullopt);
        EXPECT_EQ(out.Text(), reference.Text()) << samplesPerPixel;
    }
}

TEST(WritePPMImage, StopsAtTheFirstFailingWrite) {
    // Write 1 is the header, write k + 1 the pixel line k.
    for (int failAt : {1, 2, 4, 5}) {
        RecordingWriter out(failAt);
        common::MaybeError error = canvas::WritePPMImage(std::ref(out), twoByTwo, 2, 2, 100);
        ASSERT_TRUE(error.has_value()) << failAt;
        EXPECT_EQ(error->Text, "no space left");
        EXPECT_EQ(out.calls, failAt);
        EXPECT_EQ(out.pieces.size(), static_cast<std::size_t>(failAt - 1));
    }
}

}  // namespace
