// SPDX-License-Identifier: Apache-2.0
#include "material/material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calc/random.h"
#include "tests/support/scene_doubles.h"

namespace {

using calc::ScriptedDraws;
using calc::Vec3;
using common::HitRecord;
using emitters::Ray;
using testsupport::ExpectNear;

// A hit on the floor y = 0 at (1, 0, 2), seen from above unless frontFace is false.
HitRecord FloorHit(bool frontFace = true) {
    HitRecord rec;
    rec.HitPoint = {1, 0, 2};
    rec.FrontFace = frontFace;
    rec.Normal = frontFace ? Vec3{0, 1, 0} : Vec3{0, -1, 0};
    return rec;
}

// Outputs filled with values no scatter produces, to see that they are written.
const Vec3 staleAttenuation{9, 9, 9};
const Ray staleRay{{9, 9, 9}, {9, 9, 9}};

TEST(Optics, Reflect) {
    EXPECT_EQ(material::Reflect({1, -1, 0}, {0, 1, 0}), (Vec3{1, 1, 0}));
    // Not normalised: the length of v is kept with a unit normal.
    EXPECT_EQ(material::Reflect({0, -3, 4}, {0, 1, 0}), (Vec3{0, 3, 4}));
}

TEST(Optics, RefractAlongTheNormalPassesStraightOnNormalised) {
    Vec3 refracted;
    EXPECT_TRUE(material::Refract({0, -2, 0}, {0, 1, 0}, 1 / 1.5, refracted));
    EXPECT_EQ(refracted, (Vec3{0, -1, 0}));
}

TEST(Optics, RefractObliqueFollowsSnellsLaw) {
    // Entering glass at 60 degrees from the normal: sine 0.866 becomes 0.866 / 1.5.
    Vec3 refracted;
    EXPECT_TRUE(material::Refract({std::sqrt(3.0), -1, 0}, {0, 1, 0}, 1 / 1.5, refracted));
    double sine = std::sqrt(3.0) / 2 / 1.5;
    ExpectNear(refracted, {sine, -std::sqrt(1 - sine * sine), 0}, 1e-12);
}

TEST(Optics, RefractFailsUnderTotalInternalReflection) {
    struct Case {
        const char* name;
        Vec3 v;
        double niOverNt;
    };
    const Case cases[] = {
        // Leaving glass at 60 degrees from the normal: the discriminant is negative.
        {"negative discriminant", {std::sqrt(3.0), -1, 0}, 1.5},
        // Perpendicular to the normal with equal indices: the discriminant is exactly 0.
        {"zero discriminant", {1, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 refracted{9, 9, 9};
        EXPECT_FALSE(material::Refract(c.v, {0, 1, 0}, c.niOverNt, refracted));
        EXPECT_EQ(refracted, Vec3{});
    }
}

TEST(Optics, Schlick) {
    const double r0 = ((1 - 1.5) / (1 + 1.5)) * ((1 - 1.5) / (1 + 1.5));
    EXPECT_EQ(material::Schlick(1, 1.5), r0);
    EXPECT_NEAR(r0, 0.04, 1e-15);
    EXPECT_EQ(material::Schlick(0, 1.5), 1);
    EXPECT_EQ(material::Schlick(0.5, 1), std::pow(0.5, 5.0));
}

TEST(Optics, SchlickRaisesWithThePowerFunction) {
    // For this cosine the power function and repeated multiplication round differently, where
    // the C library's pow rounds correctly. The power is taken at run time, as Schlick takes
    // it, not folded by the compiler.
    const double r0 = ((1 - 1.5) / (1 + 1.5)) * ((1 - 1.5) / (1 + 1.5));
    volatile double base = 1 - 0.1;
    const double x = base;
    const double byPow = r0 + (1 - r0) * std::pow(x, 5.0);
    const double byProduct = r0 + (1 - r0) * (x * x * x * x * x);
    if (byPow == byProduct) {
        GTEST_SKIP() << "this C library's pow rounds as repeated multiplication here";
    }
    EXPECT_EQ(material::Schlick(0.1, 1.5), byPow);
}

TEST(NewMetal, FuzzAboveOneIsStoredAsOne) {
    const double cases[][2] = {{1.5, 1}, {1, 1}, {0.3, 0.3}, {-0.3, -0.3}};
    for (const auto& c : cases) {
        EXPECT_EQ(material::NewMetal({1, 1, 1}, c[0])->Fuzz, c[1]) << "fuzz " << c[0];
    }
}

TEST(LambertianScatter, ScattersAroundTheNormalAndFallsBackToIt) {
    struct Case {
        const char* name;
        std::vector<double> draws;
        Vec3 direction;
    };
    // A unit-sphere draw d gives the component 2 * (1 - d) - 1.
    const Case cases[] = {
        {"sample (1, 0, 0)", {0.25, 0.5, 0.5}, {1, 1, 0}},
        // (0, -1, 0) cancels the normal exactly; a zero direction would degenerate.
        {"sample opposite the normal", {0.5, 0.75, 0.5}, {0, 1, 0}},
    };
    auto lambertian = material::NewLambertian({0.1, 0.2, 0.3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDraws draws(c.draws);
        Vec3 attenuation = staleAttenuation;
        Ray scattered = staleRay;
        EXPECT_TRUE(lambertian->Scatter(Ray{{1, 5, 2}, {0, -5, 0}}, FloorHit(), attenuation, scattered));
        EXPECT_EQ(attenuation, (Vec3{0.1, 0.2, 0.3}));
        EXPECT_EQ(scattered.Origin, (Vec3{1, 0, 2}));
        EXPECT_EQ(scattered.Direction, c.direction);
        EXPECT_EQ(draws.Remaining(), 0u);
    }
}

TEST(MetalScatter, PerfectMirrorStillDrawsItsBlurSample) {
    auto metal = material::NewMetal({0.7, 0.6, 0.5}, 0);
    ScriptedDraws draws({0.5, 0.25, 0.75});
    Vec3 attenuation;
    Ray scattered;
    EXPECT_TRUE(metal->Scatter(Ray{{1, 5, 2}, {0, -2, 0}}, FloorHit(), attenuation, scattered));
    EXPECT_EQ(scattered.Origin, (Vec3{1, 0, 2}));
    EXPECT_EQ(scattered.Direction, (Vec3{0, 1, 0}));
    EXPECT_EQ(attenuation, (Vec3{0.7, 0.6, 0.5}));
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(MetalScatter, BlurredIntoOrAlongTheSurfaceIsAbsorbedWithOutputsWritten) {
    struct Case {
        const char* name;
        Vec3 incoming;
        std::vector<double> draws;
        Vec3 direction;
    };
    const Case cases[] = {
        // Normalised (0.8, -0.6, 0) reflects to (0.8, 0.6, 0); the sample (0, -0.75, 0)
        // pushes it below the surface.
        {"below", {4, -3, 0}, {0.5, 0.875, 0.5}, {0.8, -0.15, 0}},
        // Normalised (0.6, -0.8, 0) reflects to (0.6, 0.8, 0); the sample cancels its
        // height exactly, leaving a ray that runs along the surface.
        {"along", {3, -4, 0}, {0.5, 0.9, 0.5}, {0.6, 0, 0}},
    };
    // Fuzz 5 is stored as 1.
    auto metal = material::NewMetal({0.7, 0.6, 0.5}, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDraws draws(c.draws);
        Vec3 attenuation = staleAttenuation;
        Ray scattered = staleRay;
        EXPECT_FALSE(metal->Scatter(Ray{{0, 3, 0}, c.incoming}, FloorHit(), attenuation, scattered));
        EXPECT_EQ(attenuation, (Vec3{0.7, 0.6, 0.5}));
        EXPECT_EQ(scattered.Origin, (Vec3{1, 0, 2}));
        ExpectNear(scattered.Direction, c.direction, 1e-15);
        EXPECT_EQ(draws.Remaining(), 0u);
    }
}

TEST(DielectricScatter, HeadOnEntryReflectsWithProbabilityR0) {
    auto glass = material::NewDielectric(1.5);
    const double r0 = material::Schlick(1, 1.5);
    struct Case {
        double draw;
        Vec3 direction;
    };
    // The draw is used as it comes: 0 reflects, and a draw of exactly r0 does not.
    const Case cases[] = {
        {0, {0, 1, 0}},
        {0.03, {0, 1, 0}},
        {r0, {0, -1, 0}},
        {0.5, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        ScriptedDraws draws({c.draw});
        Vec3 attenuation = staleAttenuation;
        Ray scattered = staleRay;
        EXPECT_TRUE(glass->Scatter(Ray{{1, 5, 2}, {0, -1, 0}}, FloorHit(), attenuation, scattered));
        EXPECT_EQ(attenuation, (Vec3{1, 1, 1}));
        EXPECT_EQ(scattered.Origin, (Vec3{1, 0, 2}));
        EXPECT_EQ(scattered.Direction, c.direction);
        EXPECT_EQ(draws.Remaining(), 0u);
    }
}

TEST(DielectricScatter, GrazingExitIsAlwaysReflectedYetStillDraws) {
    // From inside the body, close to the surface: beyond the critical angle of 1 / 1.5.
    // The record's normal faces the ray, so it points back into the body.
    auto glass = material::NewDielectric(1.5);
    for (double draw : {0.0, 0.5, std::nextafter(1.0, 0.0)}) {
        SCOPED_TRACE(draw);
        ScriptedDraws draws({draw});
        Vec3 attenuation = staleAttenuation;
        Ray scattered = staleRay;
        EXPECT_TRUE(glass->Scatter(Ray{{0, -1, 2}, {1, 0.25, 0}}, FloorHit(false), attenuation, scattered));
        EXPECT_EQ(attenuation, (Vec3{1, 1, 1}));
        EXPECT_EQ(scattered.Origin, (Vec3{1, 0, 2}));
        EXPECT_EQ(scattered.Direction, (Vec3{1, -0.25, 0}));
        EXPECT_EQ(draws.Remaining(), 0u);
    }
}

TEST(DielectricScatter, ObliqueExitRefractsAwayFromTheNormal) {
    // Leaving glass at sine 0.5 from inside: outside the sine becomes 0.75.
    auto glass = material::NewDielectric(1.5);
    ScriptedDraws draws({0.99});
    Vec3 attenuation;
    Ray scattered;
    EXPECT_TRUE(glass->Scatter(Ray{{0, -1, 2}, {1, std::sqrt(3.0), 0}}, FloorHit(false), attenuation, scattered));
    ExpectNear(scattered.Direction, {0.75, std::sqrt(1 - 0.75 * 0.75), 0}, 1e-12);
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(DielectricScatter, IndexOneRefractsStraightThrough) {
    // r0 is 0, so the reflection probability is (1 - 0.6)^5, about 0.01. The reflected
    // direction keeps the incoming length; the refracted one is normalised.
    struct Case {
        double draw;
        Vec3 direction;
    };
    const Case cases[] = {{0.005, {4, 3, 0}}, {0.5, {0.8, -0.6, 0}}};
    auto body = material::NewDielectric(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        ScriptedDraws draws({c.draw});
        Vec3 attenuation;
        Ray scattered;
        EXPECT_TRUE(body->Scatter(Ray{{0, 3, 0}, {4, -3, 0}}, FloorHit(), attenuation, scattered));
        ExpectNear(scattered.Direction, c.direction, 1e-12);
        EXPECT_EQ(draws.Remaining(), 0u);
    }
}

}  // namespace
