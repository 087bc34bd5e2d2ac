// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "calc/random.h"
#include "calc/vec3.h"

namespace {

using calc::ScriptedDraws;
using calc::Vec3;

// Checks the samplers against scripted draws whose results can be worked out by hand, then the
// generator's range and seeding, and last the samplers against plain rejection loops over many
// seeds. A draw u enters a point as 1 - u, and the sphere and disk samplers stretch that to 2 * (1
// - u) - 1. Where a test also expects Remaining() to be zero, it pins how many draws were used,
// not only the point they gave.
TEST(Sampling, RandomVec3TakesDrawsInOrderAndFlipsThem) {
    ScriptedDraws draws({0.25, 0.5, 0.75});
    EXPECT_EQ(calc::RandomVec3(), (Vec3{0.75, 0.5, 0.25}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

// The flip 1 - u turns the half-open range [0, 1) into (0, 1], so a draw of 0 gives 1.
TEST(Sampling, DrawOfZeroGivesExactlyOne) {
    ScriptedDraws draws({0});
    EXPECT_EQ(calc::CurandUniformEquivalent(), 1.0);
}

TEST(Sampling, RandomInUnitSphereAcceptsFirstInsidePoint) {
    ScriptedDraws draws({0.5, 0.25, 0.75});
    // The draws map to 2 * 0.5 - 1 = 0, 2 * 0.75 - 1 = 0.5 and 2 * 0.25 - 1 = -0.5; the squared
    // length 0.5 is below 1, so the first attempt is accepted.
    EXPECT_EQ(calc::RandomInUnitSphere(), (Vec3{0, 0.5, -0.5}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Sampling, RandomInUnitSphereRejectsComponentOfOne) {
    // First attempt: a draw of 0 gives the component 1, which is on the boundary.
    ScriptedDraws draws({0, 0.5, 0.5, 0.5, 0.25, 0.75});
    // The rejected attempt must still use up all three of its draws; otherwise the second would
    // start in the middle of the script and give another point.
    EXPECT_EQ(calc::RandomInUnitSphere(), (Vec3{0, 0.5, -0.5}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Sampling, RandomUnitVectorOfTheCentreIsZeroNotNaN) {
    {
        // This first script shows that the draws do give the centre, the one point whose length is
        // zero; the block ends it before the same draws are scripted again.
        ScriptedDraws draws({0.5, 0.5, 0.5});
        EXPECT_EQ(calc::RandomInUnitSphere(), Vec3{});
    }
    ScriptedDraws draws({0.5, 0.5, 0.5});
    EXPECT_EQ(calc::RandomUnitVector(), Vec3{});
}

TEST(Sampling, RandomInUnitDiskRejectsAndRedraws) {
    // The first pair gives (1, 1), squared length 2, and is rejected; the second gives (0.5,
    // -0.5), squared length 0.5, and is accepted.
    ScriptedDraws draws({0, 0, 0.25, 0.75});
    EXPECT_EQ(calc::RandomInUnitDisk(), (Vec3{0.5, -0.5, 0}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Sampling, RandomInUnitDiskRejectsThePointOnTheCircle) {
    // (1, 0, 0) has squared length exactly 1.
    ScriptedDraws draws({0, 0.5, 0.5, 0.5});
    EXPECT_EQ(calc::RandomInUnitDisk(), (Vec3{0, 0, 0}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Generator, DrawsLieInHalfOpenUnitRange) {
    double sum = 0;
    const int count = 200000;
    for (int i = 0; i < count; ++i) {
        double u = calc::RandomDouble();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
    }
    // The mean of this many uniform draws has a standard deviation of about 0.0006, so the
    // tolerance of 0.01 does not fail by chance.
    EXPECT_NEAR(sum / count, 0.5, 0.01);
}

TEST(Generator, ThreadsGetDifferentStreams) {
    // Each thread writes its own two elements, so no lock is needed; both are joined before the
    // values are read.
    std::vector<double> first(4);
    std::thread a([&] {
        first[0] = calc::RandomDouble();
        first[1] = calc::RandomDouble();
    });
    std::thread b([&] {
        first[2] = calc::RandomDouble();
        first[3] = calc::RandomDouble();
    });
    a.join();
    b.join();
    EXPECT_NE(first[0], first[2]);
    EXPECT_NE(first[1], first[3]);
}

TEST(Generator, SeedThisThreadRepeatsTheSequence) {
    calc::SeedThisThread(42);
    double a = calc::RandomDouble();
    double b = calc::RandomDouble();
    calc::SeedThisThread(42);
    EXPECT_EQ(calc::RandomDouble(), a);
    EXPECT_EQ(calc::RandomDouble(), b);
}

// The samplers take two attempts at a time from a copy of the stream. Against the rejection
// loops written plainly, one draw after another, they must give the same points and leave
// the stream at the same draw.
TEST(Sampling, SamplersTakeTheDrawsOfOneAttemptAfterAnother) {
    // Each draw has its own statement, which fixes the order x, y, z; inside one braced or
    // parenthesised call the order could be harder to see or unspecified.
    auto plainSphere = [] {
        for (;;) {
            double x = 1 - calc::RandomDouble();
            double y = 1 - calc::RandomDouble();
            double z = 1 - calc::RandomDouble();
            Vec3 p{x * 2 - 1, y * 2 - 1, z * 2 - 1};
            if ((p.X * p.X + p.Y * p.Y) + p.Z * p.Z < 1) {
                return p;
            }
        }
    };
    auto plainDisk = [] {
        for (;;) {
            double x = 2 * (1 - calc::RandomDouble()) - 1;
            double y = 2 * (1 - calc::RandomDouble()) - 1;
            // The zero term stands for z, so the sum has the same form as the sphere's.
            if ((x * x + y * y) + 0.0 * 0.0 < 1) {
                return Vec3{x, y, 0};
            }
        }
    };
    struct Sampler {
        const char* name;
        Vec3 (*fast)();
        // A std::function, since the unit vector's lambda captures plainSphere and so cannot
        // become a plain function pointer.
        std::function<Vec3()> plain;
    };
    const Sampler samplers[] = {{"sphere", calc::RandomInUnitSphere, plainSphere},
                                {"unit vector", calc::RandomUnitVector, [&] { return plainSphere().Normalize(); }},
                                {"disk", calc::RandomInUnitDisk, plainDisk}};
    for (const Sampler& sampler : samplers) {
        int mismatches = 0;
        for (std::uint64_t seed = 0; seed < 100000; ++seed) {
            calc::SeedThisThread(seed);
            Vec3 fast = sampler.fast();
            double fastNext = calc::RandomDouble();
            calc::SeedThisThread(seed);
            Vec3 plain = sampler.plain();
            double plainNext = calc::RandomDouble();
            // Comparing the next draw as well catches a sampler that returns the right point but
            // leaves the stream too far on or too far back.
            mismatches += !(fast == plain) || fastNext != plainNext;
        }
        EXPECT_EQ(mismatches, 0) << sampler.name;
    }
}

}  // namespace
