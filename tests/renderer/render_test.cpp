// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "canvas/hitlist.h"
#include "material/material.h"
#include "renderer/bands.h"
#include "renderer/renderer.h"
#include "tests/support/scene_objects.h"

namespace {

using renderer::Band;
using renderer::SplitBand;

// Every thread band of one Render call, in the order the tasks are started.
std::vector<Band> ThreadBands(std::int64_t height, std::int64_t numProcesses, std::int64_t numThreads) {
    std::vector<Band> bands;
    for (std::int64_t p = 0; p < numProcesses; ++p) {
        Band process = SplitBand({0, height}, numProcesses, p);
        for (std::int64_t t = 0; t < numThreads; ++t) {
            bands.push_back(SplitBand(process, numThreads, t));
        }
    }
    return bands;
}

TEST(Bands, EightByFourOver800Rows) {
    std::vector<Band> bands = ThreadBands(800, 8, 4);
    ASSERT_EQ(bands.size(), 32u);
    for (std::int64_t p = 0; p < 8; ++p) {
        for (std::int64_t t = 0; t < 4; ++t) {
            std::int64_t first = 100 * p + 25 * t;
            EXPECT_EQ(bands[static_cast<std::size_t>(4 * p + t)], (Band{first, first + 25})) << p << " " << t;
        }
    }
}

TEST(Bands, LastBandTakesTheRemainderAtBothLevels) {
    std::vector<Band> processBands;
    for (std::int64_t p = 0; p < 6; ++p) {
        processBands.push_back(SplitBand({0, 800}, 6, p));
    }
    EXPECT_EQ(processBands, (std::vector<Band>{{0, 133}, {133, 266}, {266, 399}, {399, 532}, {532, 665}, {665, 800}}));

    std::vector<Band> bands = ThreadBands(800, 6, 4);
    ASSERT_EQ(bands.size(), 24u);
    EXPECT_EQ(std::vector<Band>(bands.begin(), bands.begin() + 4),
              (std::vector<Band>{{0, 33}, {33, 66}, {66, 99}, {99, 133}}));
    EXPECT_EQ(std::vector<Band>(bands.end() - 4, bands.end()),
              (std::vector<Band>{{665, 698}, {698, 731}, {731, 764}, {764, 800}}));
}

TEST(Bands, MoreTasksThanRowsLeavesAllButTheLastEmpty) {
    std::vector<Band> processBands;
    for (std::int64_t p = 0; p < 8; ++p) {
        processBands.push_back(SplitBand({0, 5}, 8, p));
    }
    EXPECT_EQ(processBands, (std::vector<Band>{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 5}}));

    std::vector<Band> threadBands;
    for (std::int64_t t = 0; t < 5; ++t) {
        threadBands.push_back(SplitBand({10, 13}, 5, t));
    }
    EXPECT_EQ(threadBands, (std::vector<Band>{{10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 13}}));
}

TEST(Bands, ThreadBandsTileTheImageInTaskOrder) {
    for (std::int64_t height : {0, 1, 7, 128, 800}) {
        for (std::int64_t numProcesses = 1; numProcesses <= 9; ++numProcesses) {
            for (std::int64_t numThreads = 1; numThreads <= 9; ++numThreads) {
                std::int64_t next = 0;
                for (Band band : ThreadBands(height, numProcesses, numThreads)) {
                    ASSERT_EQ(band.StartRow, next) << height << " " << numProcesses << " " << numThreads;
                    ASSERT_LE(band.StartRow, band.EndRow);
                    next = band.EndRow;
                }
                EXPECT_EQ(next, height) << height << " " << numProcesses << " " << numThreads;
            }
        }
    }
}

// A camera whose ray for (u, v) has the direction (u, v, -1), so a world can tell which
// image position every sample came from.
emitters::Camera FlatCamera() {
    emitters::Camera camera;
    camera.LowerLeftCorner = {0, 0, -1};
    camera.Horizontal = {1, 0, 0};
    camera.Vertical = {0, 1, 0};
    return camera;
}

// An empty world that counts the samples falling into each pixel of a width x height
// grid, and how many hit tests run at the same time.
class CountingWorld : public canvas::Intersectable {
public:
    CountingWorld(std::int64_t width, std::int64_t height, std::chrono::microseconds pause = {})
        : width_(width), height_(height), pause_(pause),
          samples_(std::make_unique<std::atomic<std::int64_t>[]>(static_cast<std::size_t>(width * height))) {}

    bool Hit(const emitters::Ray& ray, double, double, common::HitRecord&) const override {
        std::int64_t now = running_.fetch_add(1) + 1;
        std::int64_t seen = mostRunning_.load();
        while (now > seen && !mostRunning_.compare_exchange_weak(seen, now)) {
        }
        // Held by waiting on the clock rather than sleeping: some systems round a short
        // sleep down to none at all.
        if (pause_.count() > 0) {
            const auto until = std::chrono::steady_clock::now() + pause_;
            while (std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
        }
        double u = ray.Direction.X;
        double v = ray.Direction.Y;
        if (u >= 0 && u < 1 && v >= 0 && v < 1) {
            auto column = static_cast<std::int64_t>(u * static_cast<double>(width_));
            auto row = static_cast<std::int64_t>(v * static_cast<double>(height_));
            samples_[static_cast<std::size_t>(row * width_ + column)].fetch_add(1);
        } else {
            outside_.fetch_add(1);
        }
        hits_.fetch_add(1);
        running_.fetch_sub(1);
        return false;
    }

    std::int64_t SamplesIn(std::int64_t x, std::int64_t y) const {
        return samples_[static_cast<std::size_t>(y * width_ + x)].load();
    }
    std::int64_t Hits() const { return hits_.load(); }
    std::int64_t Outside() const { return outside_.load(); }
    std::int64_t MostRunning() const { return mostRunning_.load(); }

private:
    std::int64_t width_;
    std::int64_t height_;
    std::chrono::microseconds pause_;
    std::unique_ptr<std::atomic<std::int64_t>[]> samples_;
    mutable std::atomic<std::int64_t> hits_{0};
    mutable std::atomic<std::int64_t> outside_{0};
    mutable std::atomic<std::int64_t> running_{0};
    mutable std::atomic<std::int64_t> mostRunning_{0};
};

std::vector<calc::Vec3> Unwritten(std::int64_t width, std::int64_t height) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return std::vector<calc::Vec3>(static_cast<std::size_t>(width * height), calc::Vec3{nan, nan, nan});
}

struct Split {
    std::int64_t Width;
    std::int64_t Height;
    std::int64_t NumProcesses;
    std::int64_t NumThreads;
};

const emitters::Camera flatCamera = FlatCamera();

// The same cost for every row: these tests count the world's hit tests, and a render that
// predicts its rows' cost itself makes some of its own.
const std::vector<std::int64_t> flatCosts(64, 1);

renderer::RenderJob JobOf(const canvas::Intersectable& world, Split split, std::int64_t samplesPerPixel,
                          std::atomic<std::int64_t>* rowsDone = nullptr, std::int64_t processorLimit = 2) {
    return {.Camera = &flatCamera,
            .Width = split.Width,
            .Height = split.Height,
            .SamplesPerPixel = samplesPerPixel,
            .MaxDepth = 50,
            .NumProcesses = split.NumProcesses,
            .NumThreads = split.NumThreads,
            .ProcessorLimit = processorLimit,
            .RowsDone = rowsDone,
            .ForTests = {.ScalarWorld = &world,
                         .RowCosts = std::span(flatCosts).first(static_cast<std::size_t>(split.Height))}};
}

TEST(Render, EveryPixelIsWrittenOnceFromSamplesInsideIt) {
    constexpr std::int64_t samplesPerPixel = 3;
    // Even bands, remainders, more tasks than rows at both levels, thread counts far above
    // any worker count, and zero counts, which act as one.
    for (Split split : {Split{7, 5, 2, 3}, Split{4, 9, 8, 4}, Split{6, 3, 1, 10}, Split{3, 11, 2, 1000},
                        Split{5, 4, 0, 0}, Split{1, 1, 3, 3}}) {
        SCOPED_TRACE(::testing::Message()
                     << split.Width << "x" << split.Height << " p" << split.NumProcesses << " t" << split.NumThreads);
        CountingWorld world(split.Width, split.Height);
        std::vector<calc::Vec3> frame = Unwritten(split.Width, split.Height);
        std::atomic<std::int64_t> rowsDone{0};
        renderer::Render(JobOf(world, split, samplesPerPixel, &rowsDone), frame);

        EXPECT_EQ(rowsDone.load(), split.Height);
        EXPECT_EQ(world.Outside(), 0);
        // An empty world costs one hit test per sample: with every pixel holding exactly its
        // own samples, no pixel was rendered twice.
        EXPECT_EQ(world.Hits(), split.Width * split.Height * samplesPerPixel);
        for (std::int64_t y = 0; y < split.Height; ++y) {
            for (std::int64_t x = 0; x < split.Width; ++x) {
                EXPECT_EQ(world.SamplesIn(x, y), samplesPerPixel) << x << "," << y;
                const calc::Vec3& pixel = frame[static_cast<std::size_t>(y * split.Width + x)];
                EXPECT_FALSE(std::isnan(pixel.X) || std::isnan(pixel.Y) || std::isnan(pixel.Z)) << x << "," << y;
            }
        }
    }
}

TEST(Render, NegativeCountsStartNothing) {
    for (Split split : {Split{4, 4, -1, 4}, Split{4, 4, 2, -3}, Split{4, 4, -2, -2}}) {
        SCOPED_TRACE(::testing::Message() << "p" << split.NumProcesses << " t" << split.NumThreads);
        CountingWorld world(split.Width, split.Height);
        std::vector<calc::Vec3> frame = Unwritten(split.Width, split.Height);
        std::atomic<std::int64_t> rowsDone{0};
        renderer::Render(JobOf(world, split, 2, &rowsDone), frame);
        EXPECT_EQ(rowsDone.load(), 0);
        EXPECT_EQ(world.Hits(), 0);
        for (const calc::Vec3& pixel : frame) {
            EXPECT_TRUE(std::isnan(pixel.X) && std::isnan(pixel.Y) && std::isnan(pixel.Z));
        }
    }
}

// Every hit test pauses, so tasks that may overlap do. With a limit of 1 this also shows
// that the process-level tasks, which only wait, do not take the one slot: they outnumber
// it, and rendering still finishes.
TEST(Render, ProcessorLimitBoundsTheTasksRunningAtOnce) {
    for (std::int64_t limit : {1, 2}) {
        SCOPED_TRACE(limit);
        // The limit is never exceeded on any attempt. That it is also reached needs two tasks
        // inside Hit at the same moment, which a machine busy with other work may not grant in
        // one render: a few attempts keep that half from failing on scheduling alone.
        std::int64_t mostRunning = 0;
        for (int attempt = 0; attempt < 5 && mostRunning < limit; ++attempt) {
            CountingWorld world(3, 24, std::chrono::microseconds(300));
            std::vector<calc::Vec3> frame = Unwritten(3, 24);
            renderer::Render(JobOf(world, Split{3, 24, 3, 8}, 1, nullptr, limit), frame);
            EXPECT_EQ(world.Hits(), 3 * 24);
            EXPECT_LE(world.MostRunning(), limit);
            mostRunning = world.MostRunning();
        }
        EXPECT_EQ(mostRunning, limit);
    }
}

// An empty world that notes the row of every hit test in order, and pauses in the rows it
// is told are dear.
class RowRecordingWorld : public canvas::Intersectable {
public:
    RowRecordingWorld(std::int64_t height, std::vector<std::int64_t> dearRows = {},
                      std::chrono::microseconds pause = {})
        : height_(height), dearRows_(std::move(dearRows)), pause_(pause) {}

    bool Hit(const emitters::Ray& ray, double, double, common::HitRecord&) const override {
        const auto row = static_cast<std::int64_t>(ray.Direction.Y * static_cast<double>(height_));
        if (std::find(dearRows_.begin(), dearRows_.end(), row) != dearRows_.end()) {
            const auto until = std::chrono::steady_clock::now() + pause_;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        std::lock_guard lock(mutex_);
        rows_.push_back(row);
        return false;
    }

    // The rows of the hit tests from the `skip`th on, each run of one row given once.
    std::vector<std::int64_t> RowsInOrder(std::size_t skip = 0) const {
        std::vector<std::int64_t> order;
        for (std::size_t i = skip; i < rows_.size(); ++i) {
            if (order.empty() || order.back() != rows_[i]) {
                order.push_back(rows_[i]);
            }
        }
        return order;
    }
    std::size_t Hits() const { return rows_.size(); }

private:
    std::int64_t height_;
    std::vector<std::int64_t> dearRows_;
    std::chrono::microseconds pause_;
    mutable std::mutex mutex_;
    mutable std::vector<std::int64_t> rows_;
};

// On one processor the bands are rendered one after another in the order they are taken:
// the dearest first, equal costs in the order their tasks start, empty bands nowhere.
TEST(Render, BandsAreTakenDearestFirst) {
    struct Case {
        Split Counts;
        std::vector<std::int64_t> RowCosts;
        std::vector<std::int64_t> Rows;
    };
    for (const Case& c : {
             // Bands of two rows costing 5, 1, 9, 3, 9 and 0.
             Case{{2, 12, 3, 2}, {2, 3, 1, 0, 4, 5, 3, 0, 9, 0, 0, 0}, {4, 5, 8, 9, 0, 1, 6, 7, 2, 3, 10, 11}},
             // More thread bands than rows: each process band is one band of 3 rows.
             Case{{2, 6, 2, 4}, {1, 1, 1, 5, 0, 0}, {3, 4, 5, 0, 1, 2}},
             // More process bands than rows: one band of all rows.
             Case{{2, 3, 8, 1}, {0, 0, 1}, {0, 1, 2}},
         }) {
        SCOPED_TRACE(::testing::Message() << "p" << c.Counts.NumProcesses << " t" << c.Counts.NumThreads);
        RowRecordingWorld world(c.Counts.Height);
        std::vector<calc::Vec3> frame = Unwritten(c.Counts.Width, c.Counts.Height);
        renderer::RenderJob job = JobOf(world, c.Counts, 2, nullptr, 1);
        job.ForTests.RowCosts = c.RowCosts;
        renderer::Render(job, frame);
        EXPECT_EQ(world.RowsInOrder(), c.Rows);
    }
}

// Without costs given, the render predicts them by tracing a few paths of every row before
// it starts (the first hit tests, one a row here), and takes the band of the dear rows
// first. The predicted cost done reaches the total.
TEST(Render, PredictedCostsPutTheDearRowsFirst) {
    constexpr std::int64_t height = 12;
    const Split split{2, height, 6, 1};
    // A busy machine may stall a cheap row's prediction past a dear one's: a few attempts
    // keep the test from failing on scheduling alone.
    std::vector<std::int64_t> firstRows;
    for (int attempt = 0; attempt < 3; ++attempt) {
        RowRecordingWorld world(height, {6, 7}, std::chrono::microseconds(3000));
        std::vector<calc::Vec3> frame = Unwritten(split.Width, height);
        renderer::RenderCost cost;
        renderer::RenderJob job = JobOf(world, split, 1, nullptr, 1);
        job.ForTests.RowCosts = {};
        job.Cost = &cost;
        renderer::Render(job, frame);
        const std::size_t predictionHits = world.Hits() - static_cast<std::size_t>(split.Width * height);
        EXPECT_EQ(predictionHits, static_cast<std::size_t>(height));
        EXPECT_GT(cost.Total.load(), 0);
        EXPECT_EQ(cost.Done.load(), cost.Total.load());
        const std::vector<std::int64_t> rows = world.RowsInOrder(predictionHits);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(height));
        firstRows = {rows[0], rows[1]};
        if (firstRows == std::vector<std::int64_t>{6, 7}) {
            break;
        }
    }
    EXPECT_EQ(firstRows, (std::vector<std::int64_t>{6, 7}));
}

// The sky colour of the flat camera's rays rises monotonically with v and falls with u, so a
// pixel's mean lies between the colours at its corners, and differs from far-off rows'.
void ExpectWithinSkyOfPixel(const calc::Vec3& pixel, std::int64_t x, std::int64_t y, std::int64_t width,
                            std::int64_t height) {
    const canvas::HitList empty({});
    calc::Vec3 low{1e300, 1e300, 1e300};
    calc::Vec3 high{-1e300, -1e300, -1e300};
    for (std::int64_t cornerX : {x, x + 1}) {
        for (std::int64_t cornerY : {y, y + 1}) {
            calc::Vec3 direction{static_cast<double>(cornerX) / static_cast<double>(width),
                                 static_cast<double>(cornerY) / static_cast<double>(height), -1};
            calc::Vec3 sky = renderer::RayColor(emitters::Ray{{0, 0, 0}, direction}, empty, 50);
            low = {std::min(low.X, sky.X), std::min(low.Y, sky.Y), std::min(low.Z, sky.Z)};
            high = {std::max(high.X, sky.X), std::max(high.Y, sky.Y), std::max(high.Z, sky.Z)};
        }
    }
    constexpr double rounding = 1e-12;
    EXPECT_TRUE(pixel.X >= low.X - rounding && pixel.X <= high.X + rounding) << x << "," << y;
    EXPECT_TRUE(pixel.Y >= low.Y - rounding && pixel.Y <= high.Y + rounding) << x << "," << y;
    EXPECT_TRUE(pixel.Z >= low.Z - rounding && pixel.Z <= high.Z + rounding) << x << "," << y;
}

// Rows out of order and with gaps: each is sampled where a whole-frame render samples it and
// stored at its place in the list; no other row is rendered and nothing past the list is
// written.
TEST(RenderRowList, RendersTheListedRowsIntoTheirPlacesInTheList) {
    constexpr std::int64_t width = 3;
    constexpr std::int64_t height = 8;
    constexpr std::int64_t samplesPerPixel = 4;
    const std::vector<std::int64_t> rows = {5, 1, 6, 2, 7};
    const auto listed = static_cast<std::int64_t>(rows.size());
    for (Split split : {Split{width, height, 1, 1}, Split{width, height, 2, 3}, Split{width, height, 3, 2}}) {
        SCOPED_TRACE(::testing::Message() << "p" << split.NumProcesses << " t" << split.NumThreads);
        CountingWorld world(width, height);
        // One row more than the list, to show any write past it.
        std::vector<calc::Vec3> buffer = Unwritten(width, listed + 1);
        std::atomic<std::int64_t> rowsDone{0};
        renderer::RenderJob job = JobOf(world, split, samplesPerPixel, &rowsDone);
        job.ForTests.RowCosts = std::span(flatCosts).first(rows.size());
        renderer::RenderRowList(job, rows, std::span(buffer).first(static_cast<std::size_t>(listed * width)));

        EXPECT_EQ(rowsDone.load(), listed);
        EXPECT_EQ(world.Outside(), 0);
        EXPECT_EQ(world.Hits(), listed * width * samplesPerPixel);
        for (std::int64_t y = 0; y < height; ++y) {
            bool isListed = std::find(rows.begin(), rows.end(), y) != rows.end();
            for (std::int64_t x = 0; x < width; ++x) {
                EXPECT_EQ(world.SamplesIn(x, y), isListed ? samplesPerPixel : 0) << x << "," << y;
            }
        }
        for (std::int64_t i = 0; i < listed; ++i) {
            for (std::int64_t x = 0; x < width; ++x) {
                ExpectWithinSkyOfPixel(buffer[static_cast<std::size_t>(i * width + x)], x,
                                       rows[static_cast<std::size_t>(i)], width, height);
            }
        }
        for (std::int64_t x = 0; x < width; ++x) {
            EXPECT_TRUE(std::isnan(buffer[static_cast<std::size_t>(listed * width + x)].X));
        }
    }
}

// A small scene of all three materials, as the run sequence renders it.
testsupport::ObjectScene MixedScene() {
    testsupport::ObjectScene scene;
    scene.Spheres.emplace_back(calc::Vec3{0, 1, 0}, 1.0, material::NewDielectric(1.5));
    scene.Spheres.emplace_back(calc::Vec3{-4, 1, 0}, 1.0, material::NewLambertian({0.4, 0.2, 0.1}));
    scene.Spheres.emplace_back(calc::Vec3{4, 1, 0}, 1.0, material::NewMetal({0.7, 0.6, 0.5}, 0.3));
    return scene;
}

bool SameBytes(const std::vector<calc::Vec3>& x, const std::vector<calc::Vec3>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(calc::Vec3)) == 0;
}

// Each pixel draws from its own stream: for one seed the image is the same, bit for bit,
// however the rows are shared out and whichever engine traces them, and another seed gives
// other noise.
TEST(Render, OneSeedGivesOneImageWhateverTheSplit) {
    const testsupport::TestWorld scene = testsupport::CreateTestWorld(MixedScene());
    constexpr std::int64_t width = 24;
    constexpr std::int64_t height = 16;
    auto render = [&](std::int64_t numProcesses, std::int64_t numThreads, std::uint64_t seed,
                      renderer::RenderEngine engine, std::int64_t processorLimit = 2) {
        std::vector<calc::Vec3> frame = Unwritten(width, height);
        std::atomic<std::int64_t> rowsDone{0};
        renderer::Render({.Camera = scene.Camera.get(),
                          .World = scene.World.get(),
                          .Width = width,
                          .Height = height,
                          .SamplesPerPixel = 4,
                          .MaxDepth = 50,
                          .NumProcesses = numProcesses,
                          .NumThreads = numThreads,
                          .ProcessorLimit = processorLimit,
                          .RowsDone = &rowsDone,
                          .Seed = seed,
                          .ForTests = {.Engine = engine, .ScalarWorld = scene.ScalarWorld.get()}},
                         frame);
        EXPECT_EQ(rowsDone.load(), height);
        return frame;
    };
    const std::vector<calc::Vec3> reference = render(1, 1, 42, renderer::RenderEngine::Scalar);
    EXPECT_TRUE(SameBytes(render(2, 7, 42, renderer::RenderEngine::Scalar), reference));
    EXPECT_TRUE(SameBytes(render(1, 1, 42, renderer::RenderEngine::Lanes), reference));
    EXPECT_TRUE(SameBytes(render(2, 7, 42, renderer::RenderEngine::Lanes), reference));
    EXPECT_TRUE(SameBytes(render(3, 2, 42, renderer::RenderEngine::Lanes), reference));
    // Whatever order the processors take the bands in, and however many bands are empty.
    EXPECT_TRUE(SameBytes(render(5, 3, 42, renderer::RenderEngine::Lanes, 1), reference));
    EXPECT_TRUE(SameBytes(render(5, 3, 42, renderer::RenderEngine::Scalar, 16), reference));
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    for (auto [numProcesses, numThreads] : {std::pair<std::int64_t, std::int64_t>{1, largest},
                                            {1000000, 1000000000},
                                            {largest, largest},
                                            {largest, 1},
                                            {7, largest}}) {
        SCOPED_TRACE(::testing::Message() << "p" << numProcesses << " t" << numThreads);
        EXPECT_TRUE(SameBytes(render(numProcesses, numThreads, 42, renderer::RenderEngine::Lanes, 3), reference));
    }
    EXPECT_FALSE(SameBytes(render(1, 1, 43, renderer::RenderEngine::Lanes), reference));
}

}  // namespace
