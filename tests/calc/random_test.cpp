#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "calc/random.h"
#include "calc/vec3.h"

namespace {

using calc::ScriptedDraws;
using calc::Vec3;

TEST(Sampling, RandomVec3TakesDrawsInOrderAndFlipsThem) {
    ScriptedDraws draws({0.25, 0.5, 0.75});
    EXPECT_EQ(calc::RandomVec3(), (Vec3{0.75, 0.5, 0.25}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Sampling, DrawOfZeroGivesExactlyOne) {
    ScriptedDraws draws({0});
    EXPECT_EQ(calc::CurandUniformEquivalent(), 1.0);
}

TEST(Sampling, RandomInUnitSphereAcceptsFirstInsidePoint) {
    ScriptedDraws draws({0.5, 0.25, 0.75});
    EXPECT_EQ(calc::RandomInUnitSphere(), (Vec3{0, 0.5, -0.5}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Sampling, RandomInUnitSphereRejectsComponentOfOne) {
    // First attempt: a draw of 0 gives the component 1, which is on the boundary.
    ScriptedDraws draws({0, 0.5, 0.5, 0.5, 0.25, 0.75});
    EXPECT_EQ(calc::RandomInUnitSphere(), (Vec3{0, 0.5, -0.5}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Sampling, RandomUnitVectorOfTheCentreIsZeroNotNaN) {
    {
        ScriptedDraws draws({0.5, 0.5, 0.5});
        EXPECT_EQ(calc::RandomInUnitSphere(), Vec3{});
    }
    ScriptedDraws draws({0.5, 0.5, 0.5});
    EXPECT_EQ(calc::RandomUnitVector(), Vec3{});
}

TEST(Sampling, RandomInUnitDiskRejectsAndRedraws) {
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
    EXPECT_NEAR(sum / count, 0.5, 0.01);
}

TEST(Generator, ThreadsGetDifferentStreams) {
    std::vector<double> first(4);
    std::thread a([&] { first[0] = calc::RandomDouble(); first[1] = calc::RandomDouble(); });
    std::thread b([&] { first[2] = calc::RandomDouble(); first[3] = calc::RandomDouble(); });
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

}  // namespace
