// SPDX-License-Identifier: Apache-2.0
#include "calc/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "calc/math_utils.h"

namespace {

using calc::Vec3;

// Pins the exact results of the vector and scalar helpers, down to rounding order, signed zeros
// and NaN. The comparisons use no tolerance, so a regrouped sum or a division turned into a
// multiplication can fail a test. Vec3 equality treats +0 and -0 as equal and NaN as unequal to
// itself, which is why signs and NaNs are checked with std::signbit and std::isnan instead.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Vec3, ArithmeticIsComponentWise) {
    Vec3 a{1, 2, 3};
    Vec3 b{4, -5, 0.5};
    EXPECT_EQ(a.Add(b), (Vec3{5, -3, 3.5}));
    EXPECT_EQ(a.Sub(b), (Vec3{-3, 7, 2.5}));
    EXPECT_EQ(a.Mul(b), (Vec3{4, -10, 1.5}));
    EXPECT_EQ(a.MulScalar(2), (Vec3{2, 4, 6}));
    EXPECT_EQ(a.DivScalar(2), (Vec3{0.5, 1, 1.5}));
    EXPECT_EQ(calc::Dot(a, b), 4 - 10 + 1.5);
    EXPECT_EQ(Vec3{}, (Vec3{0, 0, 0}));
}

TEST(Vec3, DivScalarDividesRatherThanMultipliesByReciprocal) {
    // 0.1 / 10 and 0.1 * (1 / 10) differ in the last bit.
    ASSERT_NE(0.1 / 10, 0.1 * (1.0 / 10));
    EXPECT_EQ(Vec3({0.1, 0.1, 0.1}).DivScalar(10).X, 0.1 / 10);
    Vec3 byZero = Vec3{1, -1, 0}.DivScalar(0);
    EXPECT_EQ(byZero.X, inf);
    EXPECT_EQ(byZero.Y, -inf);
    // 0 / 0 is NaN, while the nonzero components become infinities with their own sign.
    EXPECT_TRUE(std::isnan(byZero.Z));
}

TEST(Vec3, LengthSquaredAddsTheFirstTwoTermsFirst) {
    // 1e16 + 1 rounds back to 1e16, so the grouping is visible in the result.
    Vec3 v{1e8, 1, 1};
    // Near 1e16 neighbouring doubles are 2 apart, so each added 1 is lost and the result is 1e16;
    // grouped as 1e16 + (1 + 1) it would be 1e16 + 2.
    double expected = (1e16 + 1.0) + 1.0;
    EXPECT_EQ(v.LengthSquared(), expected);
    EXPECT_EQ(Vec3({3, 4, 0}).Length(), 5);
}

TEST(Vec3, NegateFlipsSignsIncludingZeros) {
    Vec3 negated = Vec3{}.Negate();
    // Subtracting from zero would give +0 here, and the equality below could not tell the
    // difference.
    EXPECT_TRUE(std::signbit(negated.X) && std::signbit(negated.Y) && std::signbit(negated.Z));
    EXPECT_EQ(negated, Vec3{});
}

TEST(Vec3, NormalizeKeepsZeroAndSpreadsNaN) {
    EXPECT_EQ(Vec3({3, 4, 0}).Normalize(), (Vec3{0.6, 0.8, 0}));
    Vec3 zero = Vec3{}.Normalize();
    EXPECT_EQ(zero, Vec3{});
    EXPECT_FALSE(std::isnan(zero.X));
    // One NaN component makes the length NaN, which does not equal zero, so the division goes
    // ahead and spreads NaN to the other two.
    Vec3 withNaN = Vec3{nan, 1, 2}.Normalize();
    EXPECT_TRUE(std::isnan(withNaN.X) && std::isnan(withNaN.Y) && std::isnan(withNaN.Z));
}

TEST(Vec3, NearZeroIsStrict) {
    // The bound itself, 1e-8, does not count as near zero, and neither does its negative, as the
    // magnitude is compared; a NaN fails the comparison too.
    EXPECT_FALSE(Vec3({1e-8, 0, 0}).NearZero());
    EXPECT_TRUE(Vec3({9.9e-9, -9.9e-9, 0}).NearZero());
    EXPECT_FALSE(Vec3({nan, 0, 0}).NearZero());
    EXPECT_FALSE(Vec3({0, 0, -1e-8}).NearZero());
}

TEST(Vec3, EqualityFollowsIeee) {
    EXPECT_NE((Vec3{nan, 0, 0}), (Vec3{nan, 0, 0}));
    EXPECT_EQ((Vec3{-0.0, 0, 0}), (Vec3{0, 0, 0}));
}

TEST(Vec3, Cross) {
    EXPECT_EQ(calc::Cross({0, 1, 0}, {0, 0, 1}), (Vec3{1, 0, 0}));
    Vec3 v{1.5, -2.25, 7};
    // Each component subtracts two equal products, so the result is exactly zero even for
    // fractional values.
    EXPECT_EQ(calc::Cross(v, v), Vec3{});
}

// Rounding to six decimals turns 1e-7 into zero and 0.1234567 into 0.123457, while a negative zero
// keeps its sign and large values are written out without an exponent.
TEST(Vec3, StringUsesSixDecimalsAndNamesNonFiniteValues) {
    struct Case {
        Vec3 v;
        const char* text;
    };
    const Case cases[] = {
        {{1, 2.5, -3}, "(1.000000, 2.500000, -3.000000)"},
        {{-0.0, 0, 1e-7}, "(-0.000000, 0.000000, 0.000000)"},
        {{inf, -inf, nan}, "(+Inf, -Inf, NaN)"},
        {{1e20, 0.1234567, -0.5}, "(100000000000000000000.000000, 0.123457, -0.500000)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.String(), c.text);
    }
}

TEST(MathUtils, ClampTestsMinFirstAndPassesNaN) {
    EXPECT_EQ(calc::Clamp(5, 0, 0.999), 0.999);
    EXPECT_EQ(calc::Clamp(-1, 0, 0.999), 0);
    EXPECT_EQ(calc::Clamp(128, 128, 3840), 128);
    EXPECT_EQ(calc::Clamp(3840, 128, 3840), 3840);
    // NaN compares false with both bounds, so it comes through unchanged.
    EXPECT_TRUE(std::isnan(calc::Clamp(nan, 0, 1)));
    // With min above max the test against min wins.
    EXPECT_EQ(calc::Clamp(5, 10, 1), 10);
}

TEST(MathUtils, DegreesToRadiansRoundsTwice) {
    EXPECT_EQ(calc::DegreesToRadians(180), 3.141592653589793);
    EXPECT_EQ(calc::DegreesToRadians(90), std::numbers::pi / 2);
    int differing = 0;
    for (int degrees = 0; degrees <= 360; ++degrees) {
        double expected = (degrees * 3.141592653589793) / 180;
        EXPECT_EQ(calc::DegreesToRadians(degrees), expected);
        // Counts the whole degrees for which multiplying by a precomputed factor rounds to a
        // different double, to show that the exact comparison above can tell the two forms apart.
        differing += expected != degrees * (3.141592653589793 / 180);
    }
    // The one-multiplication form would be wrong for a good share of whole degrees.
    EXPECT_GT(differing, 40);
}

}  // namespace
