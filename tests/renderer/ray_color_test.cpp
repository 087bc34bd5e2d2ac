// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "canvas/hitlist.h"
#include "common/material.h"
#include "renderer/renderer.h"
#include "tests/support/scene_doubles.h"

namespace {

using calc::Vec3;
using common::HitRecord;
using emitters::Ray;
using testsupport::ExpectNear;

// Drives renderer::RayColor along fixed paths, so that the expected colours and hit tests can be
// worked out by hand. The scripted world decides whether a ray hits and names the material, the
// scripted material decides where the path goes next, and both log what they were passed. The logs
// have no lock, so one instance serves one thread at a time.
bool IsZeroed(const HitRecord& rec) {
    return rec.HitPoint == Vec3{} && rec.Normal == Vec3{} && rec.T == 0 && !rec.FrontFace && rec.Material == nullptr;
}

// Scatters by script: step i returns the i-th result, attenuation and direction (the last
// step repeats). Logs each incoming ray and whether the outputs arrived zeroed.
class ScriptedMaterial : public common::Material {
public:
    struct Step {
        bool scatters;
        Vec3 attenuation;
        Vec3 direction;
    };
    explicit ScriptedMaterial(std::vector<Step> steps) : steps_(std::move(steps)) {}

    bool Scatter(const Ray& rIn, const HitRecord& rec, Vec3& attenuation, Ray& scattered) const override {
        Incoming.push_back(rIn);
        OutputsZeroed = OutputsZeroed && attenuation == Vec3{} && scattered == Ray{};
        // Incoming already holds this ray, so the first call picks index 0; with two steps the
        // calls pick 0, 1, 1, 1. At least one step is needed, as size() - 1 wraps round for an
        // empty list.
        const Step& step = steps_[std::min(Incoming.size() - 1, steps_.size() - 1)];
        attenuation = step.attenuation;
        scattered = emitters::NewRay(rec.HitPoint, step.direction);
        return step.scatters;
    }

    mutable std::vector<Ray> Incoming;
    mutable bool OutputsZeroed = true;

private:
    std::vector<Step> steps_;
};

// Hits on its first `hits` tests (all of them when negative) at a point one unit along the
// ray, naming `material`; misses after that. Logs every test.
class ScriptedWorld : public canvas::Intersectable {
public:
    ScriptedWorld(int hits, const common::Material* material) : hits_(hits), material_(material) {}

    bool Hit(const Ray& ray, double tMin, double tMax, HitRecord& record) const override {
        Rays.push_back(ray);
        BoundsAsExpected = BoundsAsExpected && tMin == 0.001 && tMax == std::numeric_limits<double>::max();
        RecordsZeroed = RecordsZeroed && IsZeroed(record);
        // The ray just logged counts too: with hits_ at 2, sizes 1 and 2 hit and size 3 misses. A
        // miss leaves the record untouched.
        if (hits_ >= 0 && static_cast<int>(Rays.size()) > hits_) {
            return false;
        }
        record.T = 1;
        record.HitPoint = ray.At(1);
        record.Normal = {0, 1, 0};
        record.FrontFace = true;
        record.Material = material_;
        return true;
    }

    mutable std::vector<Ray> Rays;
    mutable bool BoundsAsExpected = true;
    mutable bool RecordsZeroed = true;

private:
    int hits_;
    // Not owned and possibly null; a material given here must outlive the world.
    const common::Material* material_;
};

// Tests can share this because its single step answers every call, however long its log has grown.
const ScriptedMaterial bright({{true, {2, 2, 2}, {0, 1, 0}}});

TEST(RayColor, NoDepthMeansBlackWithoutAnyTest) {
    // The smallest value also catches a depth decremented before it is checked, which would
    // overflow.
    for (std::int64_t maxDepth : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
        ScriptedWorld world(0, &bright);
        EXPECT_EQ(renderer::RayColor(Ray{{0, 0, 0}, {0, 1, 0}}, world, maxDepth), Vec3{});
        EXPECT_TRUE(world.Rays.empty()) << "maxDepth " << maxDepth;
    }
}

TEST(RayColor, MissTakesTheSkyOfTheDirection) {
    struct Case {
        Vec3 direction;
        Vec3 sky;
    };
    // The values fit a blend from white to (0.5, 0.7, 1.0) with weight (y + 1) / 2, y taken from
    // the unit direction. For y = 0 the weight is 0.5, giving 0.75 and 0.85.
    const Case cases[] = {
        {{0, 1, 0}, {0.5, 0.7, 1.0}},
        {{0, 5, 0}, {0.5, 0.7, 1.0}},
        {{0, -1, 0}, {1, 1, 1}},
        {{1, 0, 0}, {0.75, 0.85, 1.0}},
        // A zero direction normalises to zero, the horizon's colour.
        {{0, 0, 0}, {0.75, 0.85, 1.0}},
    };
    auto empty = canvas::NewHitList({});
    for (const Case& c : cases) {
        ExpectNear(renderer::RayColor(Ray{{3, 4, 5}, c.direction}, *empty, 50), c.sky, 1e-15);
    }
}

TEST(RayColor, TwoScattersThenSkyMultiplyTheAttenuations) {
    ScriptedMaterial material({{true, {0.5, 0.5, 0.5}, {1, 0, 0}}, {true, {0.8, 0.6, 0.4}, {0, 1, 0}}});
    ScriptedWorld world(2, &material);
    const Ray primary{{0, 0, 0}, {0, 0, -1}};
    // By component: 0.5 * 0.8 * 0.5 = 0.2, 0.5 * 0.6 * 0.7 = 0.21 and 0.5 * 0.4 * 1.0 = 0.2, the
    // last factor being the sky straight up.
    ExpectNear(renderer::RayColor(primary, world, 50), {0.2, 0.21, 0.2}, 1e-15);

    // Each test gets the ray scattered by the previous hit, with the fixed bounds.
    ASSERT_EQ(world.Rays.size(), 3u);
    EXPECT_EQ(world.Rays[0], primary);
    EXPECT_EQ(world.Rays[1], (Ray{{0, 0, -1}, {1, 0, 0}}));
    EXPECT_EQ(world.Rays[2], (Ray{{1, 0, -1}, {0, 1, 0}}));
    EXPECT_TRUE(world.BoundsAsExpected);
    // The material is handed the ray that was tested, and fresh outputs every time.
    ASSERT_EQ(material.Incoming.size(), 2u);
    EXPECT_EQ(material.Incoming[0], world.Rays[0]);
    EXPECT_EQ(material.Incoming[1], world.Rays[1]);
    EXPECT_TRUE(material.OutputsZeroed);
    EXPECT_TRUE(world.RecordsZeroed);
}

TEST(RayColor, PathThatNeverEscapesIsBlackAfterMaxDepthTests) {
    for (std::int64_t maxDepth : {1, 2, 50}) {
        ScriptedWorld world(-1, &bright);
        // Running out of depth must drop the product gathered so far, which is already 4 after two
        // bounces.
        EXPECT_EQ(renderer::RayColor(Ray{{0, 0, 0}, {0, 1, 0}}, world, maxDepth), Vec3{});
        EXPECT_EQ(world.Rays.size(), static_cast<std::size_t>(maxDepth));
    }
}

TEST(RayColor, LastAllowedTestMayStillEscape) {
    ScriptedWorld world(1, &bright);
    // The first test hits and scatters upwards, the second misses, so the sky (0.5, 0.7, 1.0) is
    // doubled. A limit of 1 would give black.
    ExpectNear(renderer::RayColor(Ray{{0, 0, 0}, {0, -1, 0}}, world, 2), {1, 1.4, 2}, 1e-15);
    EXPECT_EQ(world.Rays.size(), 2u);
}

TEST(RayColor, AbsorptionAndMissingMaterialEndThePathBlack) {
    const ScriptedMaterial absorbing({{false, {1, 1, 1}, {0, 1, 0}}});
    for (const common::Material* material :
         {static_cast<const common::Material*>(&absorbing), static_cast<const common::Material*>(nullptr)}) {
        ScriptedWorld world(-1, material);
        EXPECT_EQ(renderer::RayColor(Ray{{0, 0, 0}, {0, 1, 0}}, world, 50), Vec3{});
        // The world would go on hitting, so a path that ignored the refusal would show up as more
        // than one test.
        EXPECT_EQ(world.Rays.size(), 1u);
    }
}

}  // namespace
