// SPDX-License-Identifier: Apache-2.0
#include "objects/sphere.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/scene_doubles.h"

namespace {

using calc::Vec3;
using common::HitRecord;
using testsupport::InertMaterial;

// One ray against the sphere, with the record that Hit must fill. `direction` need not have unit
// length.
struct HitCase {
    const char* name;
    Vec3 origin;
    Vec3 direction;
    double radius;
    // Both bounds are inclusive: with roots at 4 and 6, a tMin or a tMax of exactly 4 still yields
    // the hit at 4.
    double tMin;
    double tMax;
    // A multiple of `direction`, not a distance: the surface 4 units away is at t = 2 when the
    // direction is {0, 0, 2}.
    double t;
    Vec3 hitPoint;
    // True only when the outward normal points against the ray. The tangent ray meets it at a
    // right angle, dot product 0, so it counts as a back face and the expected normal is flipped
    // to {0, -1, 0}.
    bool frontFace;
    Vec3 normal;
};

// A sphere of radius +-1 at the origin.
TEST(SphereHit, HitsFillEveryField) {
    const HitCase cases[] = {
        {"head-on", {0, 0, -5}, {0, 0, 1}, 1, 0.001, 1e308, 4, {0, 0, -1}, true, {0, 0, -1}},
        {"longer direction counts multiples of it",
         {0, 0, -5},
         {0, 0, 2},
         1,
         0.001,
         1e308,
         2,
         {0, 0, -1},
         true,
         {0, 0, -1}},
        {"from the centre takes the farther root",
         {0, 0, 0},
         {0, 0, 1},
         1,
         0.001,
         1e308,
         1,
         {0, 0, 1},
         false,
         {0, 0, -1}},
        {"tangent", {0, 1, -5}, {0, 0, 1}, 1, 0.001, 1e308, 5, {0, 1, 0}, false, {0, -1, 0}},
        {"tMax equal to the root", {0, 0, -5}, {0, 0, 1}, 1, 0.001, 4, 4, {0, 0, -1}, true, {0, 0, -1}},
        {"tMin equal to the root", {0, 0, -5}, {0, 0, 1}, 1, 4, 1e308, 4, {0, 0, -1}, true, {0, 0, -1}},
        {"near root below tMin", {0, 0, -5}, {0, 0, 1}, 1, 4.5, 1e308, 6, {0, 0, 1}, false, {0, 0, -1}},
        {"negative radius turns the outward normal in",
         {0, 0, -5},
         {0, 0, 1},
         -1,
         0.001,
         1e308,
         4,
         {0, 0, -1},
         false,
         {0, 0, -1}},
    };
    auto material = std::make_shared<InertMaterial>();
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sphere = objects::NewSphere({0, 0, 0}, c.radius, material);
        emitters::Ray ray = emitters::NewRay(c.origin, c.direction);
        HitRecord record;
        // A miss ends the whole test here, since the fields compared below would mean nothing.
        ASSERT_TRUE(sphere->Hit(ray, c.tMin, c.tMax, record));
        // Exact comparison holds because the inputs are small integers whose discriminants are
        // perfect squares, so no rounding enters.
        EXPECT_EQ(record.T, c.t);
        EXPECT_EQ(record.HitPoint, c.hitPoint);
        EXPECT_EQ(record.FrontFace, c.frontFace);
        EXPECT_EQ(record.Normal, c.normal);
        EXPECT_EQ(record.Material, material.get());
        // The normal always faces the ray.
        EXPECT_LE(calc::Dot(ray.Direction, record.Normal), 0);
    }
}

TEST(SphereHit, MissesLeaveRecordUntouched) {
    struct MissCase {
        const char* name;
        Vec3 origin;
        double tMin;
        double tMax;
    };
    // Along +z the unit sphere's roots are 4 and 6 from z = -5, and -6 and -4 from z = 5. The
    // bounds 3.999 and 6.001 therefore fall just short of the near root and just past the far one.
    const MissCase cases[] = {
        {"line passes beside", {0, 2, -5}, 0.001, 1e308},
        {"both roots behind the origin", {0, 0, 5}, 0.001, 1e308},
        {"both roots beyond tMax", {0, 0, -5}, 0.001, 3.999},
        {"both roots below tMin", {0, 0, -5}, 6.001, 1e308},
    };
    auto sphere = objects::NewSphere({0, 0, 0}, 1, std::make_shared<InertMaterial>());
    const InertMaterial previousMaterial{};
    for (const MissCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Values that no hit on this sphere would give, so a partial write before the miss is
        // decided shows up.
        HitRecord record{{7, 8, 9}, {1, 0, 0}, 42, true, &previousMaterial};
        EXPECT_FALSE(sphere->Hit(emitters::NewRay(c.origin, {0, 0, 1}), c.tMin, c.tMax, record));
        // The outer parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(record.HitPoint, (Vec3{7, 8, 9}));
        EXPECT_EQ(record.Normal, (Vec3{1, 0, 0}));
        EXPECT_EQ(record.T, 42);
        EXPECT_TRUE(record.FrontFace);
        EXPECT_EQ(record.Material, &previousMaterial);
    }
}

TEST(SphereHit, SphereWithoutMaterialClearsTheRecordsMaterial) {
    // The record must name this sphere's material, even when it has none, never a stale one.
    auto sphere = objects::NewSphere({0, 0, 0}, 1, nullptr);
    const InertMaterial previousMaterial{};
    HitRecord record;
    // Starts non-null, so that a null afterwards proves Hit wrote the field.
    record.Material = &previousMaterial;
    ASSERT_TRUE(sphere->Hit(emitters::NewRay({0, 0, -5}, {0, 0, 1}), 0.001, 1e308, record));
    EXPECT_EQ(record.Material, nullptr);
}

}  // namespace
