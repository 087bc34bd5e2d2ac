// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "material/material.h"
#include "mpi/row_share.h"
#include "renderer/renderer.h"
#include "tests/support/scene_objects.h"

namespace {

using Rows = std::vector<std::int64_t>;

// Pins down how image rows are split among ranks and put back together. RowsOfRank names the rows
// of one rank, GatheredRowOrder gives the order those shares have when joined rank by rank, and
// PlaceGatheredRows takes a frame in that order and rearranges it into image order. The first
// tests check the split and the placing with plain numbers. The last one sends real pixels down
// the whole path and compares the result with a frame rendered in one go.
TEST(RowsOfRank, RowsAreDealtOneAtATimeRoundRobin) {
    EXPECT_EQ(mpi::RowsOfRank(10, 3, 0), (Rows{0, 3, 6, 9}));
    EXPECT_EQ(mpi::RowsOfRank(10, 3, 1), (Rows{1, 4, 7}));
    EXPECT_EQ(mpi::RowsOfRank(10, 3, 2), (Rows{2, 5, 8}));
    EXPECT_EQ(mpi::RowsOfRank(4, 1, 0), (Rows{0, 1, 2, 3}));
    // More ranks than rows: the last ranks get none and still take part.
    EXPECT_EQ(mpi::RowsOfRank(2, 4, 1), (Rows{1}));
    EXPECT_EQ(mpi::RowsOfRank(2, 4, 3), (Rows{}));
    // The shares stand one after another in rank order: 0, 3, 6, 9 from rank 0, then 1, 4, 7, then
    // 2, 5, 8.
    EXPECT_EQ(mpi::GatheredRowOrder(10, 3), (Rows{0, 3, 6, 9, 1, 4, 7, 2, 5, 8}));
}

TEST(RowsOfRank, EveryRowGoesToExactlyOneRankAndSharesDifferByOneRowAtMost) {
    for (std::int64_t height : {1, 7, 128, 800, 2160}) {
        for (std::int64_t ranks = 1; ranks <= 9; ++ranks) {
            // How many ranks each row went to; rows out of range count in the last entry.
            std::vector<int> owners(static_cast<std::size_t>(height) + 1, 0);
            std::vector<std::size_t> shares;
            for (std::int64_t rank = 0; rank < ranks; ++rank) {
                Rows rows = mpi::RowsOfRank(height, ranks, rank);
                shares.push_back(rows.size());
                for (std::int64_t row : rows) {
                    // A row outside the image is counted at index `height`, the extra entry, so a
                    // wrong row number shows up in the comparison instead of writing past the
                    // vector.
                    ++owners[static_cast<std::size_t>(row >= 0 && row < height ? row : height)];
                }
            }
            // One owner for each real row and none for the extra entry: a forgotten row leaves a
            // 0, a row dealt twice a 2.
            std::vector<int> once(static_cast<std::size_t>(height), 1);
            once.push_back(0);
            EXPECT_EQ(owners, once) << height << " " << ranks;
            auto [fewest, most] = std::minmax_element(shares.begin(), shares.end());
            // There is at least one rank, so both iterators point at a share, and `most` is never
            // below `fewest`, so the unsigned difference cannot wrap. Seven rows over three ranks
            // give shares of 3, 2 and 2.
            EXPECT_LE(*most - *fewest, 1u) << height << " " << ranks;
        }
    }
}

TEST(PlaceGatheredRows, PutsEveryGatheredRowIntoItsImageRow) {
    constexpr std::int64_t width = 2;
    for (std::int64_t height : {1, 5, 12, 31}) {
        for (std::int64_t ranks = 1; ranks <= 5; ++ranks) {
            // For five rows and two ranks this is 0, 2, 4, 1, 3, so the frame built below starts
            // with image rows 0, 2 and 4.
            Rows order = mpi::GatheredRowOrder(height, ranks);
            // Each pixel names the image row and column it belongs to.
            std::vector<calc::Vec3> frame;
            for (std::int64_t row : order) {
                for (std::int64_t x = 0; x < width; ++x) {
                    frame.push_back({static_cast<double>(row), static_cast<double>(x), 0});
                }
            }
            // The frame is rearranged in place; `order` has to be the one the frame was filled by.
            mpi::PlaceGatheredRows(frame, width, order);
            for (std::int64_t y = 0; y < height; ++y) {
                for (std::int64_t x = 0; x < width; ++x) {
                    const calc::Vec3& pixel = frame[static_cast<std::size_t>(y * width + x)];
                    EXPECT_EQ(pixel.X, static_cast<double>(y)) << height << " " << ranks << " " << x;
                    EXPECT_EQ(pixel.Y, static_cast<double>(x)) << height << " " << ranks << " " << y;
                }
            }
        }
    }
}

// What every rank renders with the job's one seed, gathered and put in place, is the frame a
// single process renders with that seed, to the bit.
TEST(PlaceGatheredRows, RanksRenderingTheirRowsGiveTheSingleProcessFrame) {
    testsupport::ObjectScene spheres;
    spheres.Spheres.emplace_back(calc::Vec3{0, 1, 0}, 1.0, material::NewDielectric(1.5));
    spheres.Spheres.emplace_back(calc::Vec3{-4, 1, 0}, 1.0, material::NewLambertian({0.4, 0.2, 0.1}));
    spheres.Spheres.emplace_back(calc::Vec3{4, 1, 0}, 1.0, material::NewMetal({0.7, 0.6, 0.5}, 0.3));
    const testsupport::TestWorld scene = testsupport::CreateTestWorld(spheres);
    constexpr std::int64_t width = 12;
    constexpr std::int64_t height = 10;
    // The whole render and the three partial ones share this job, so they differ just in the rows
    // asked for.
    renderer::RenderJob job{.Camera = scene.Camera.get(),
                            .World = scene.World.get(),
                            .Width = width,
                            .Height = height,
                            .SamplesPerPixel = 3,
                            .MaxDepth = 50,
                            .NumProcesses = 2,
                            .NumThreads = 2,
                            .ProcessorLimit = 2,
                            .Seed = 7};
    std::vector<calc::Vec3> whole(static_cast<std::size_t>(width * height));
    renderer::Render(job, whole);

    constexpr std::int64_t ranks = 3;
    std::vector<calc::Vec3> gathered;
    for (std::int64_t rank = 0; rank < ranks; ++rank) {
        Rows rows = mpi::RowsOfRank(height, ranks, rank);
        // Room for this rank's rows alone: ten rows over three ranks make 4, 3 and 3 rows, or 48,
        // 36 and 36 pixels.
        std::vector<calc::Vec3> own(rows.size() * static_cast<std::size_t>(width));
        renderer::RenderRowList(job, rows, own);
        // Appending in rank order is what makes GatheredRowOrder fit the result.
        gathered.insert(gathered.end(), own.begin(), own.end());
    }
    mpi::PlaceGatheredRows(gathered, width, mpi::GatheredRowOrder(height, ranks));
    ASSERT_EQ(gathered.size(), whole.size());
    // Comparing bytes is stricter than comparing numbers, since it also tells -0 from 0. The size
    // check above must come first, or this could read past the shorter frame.
    EXPECT_EQ(std::memcmp(gathered.data(), whole.data(), whole.size() * sizeof(calc::Vec3)), 0);
}

}  // namespace
