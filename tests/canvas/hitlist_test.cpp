// SPDX-License-Identifier: Apache-2.0
#include "canvas/hitlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/material.h"
#include "objects/sphere.h"
#include "tests/support/scene_doubles.h"

namespace {

using calc::Vec3;
using common::HitRecord;
using testsupport::InertMaterial;

// Checks how a hit list picks among its objects and how HitRecord::SetFaceNormal chooses the side
// of a surface, with numbers small enough to work out by hand. The list tests query fake objects
// that answer at a set ray parameter and append the bounds they receive to a log owned by the
// fixture, so both the final record and the sequence of queries can be compared. One test repeats
// the tie rule on spheres, and the remaining tests call SetFaceNormal directly.
struct Bounds {
    double TMin;
    double TMax;
};

// Reports a hit at a fixed ray parameter whenever it lies within the bounds (inclusive, as
// spheres do), filling every field of the record, and logs the bounds it was asked with.
class FixedHit : public canvas::Intersectable {
public:
    FixedHit(double t, const common::Material* material, std::vector<Bounds>* log)
        : t_(t), material_(material), log_(log) {}

    bool Hit(const emitters::Ray&, double tMin, double tMax, HitRecord& record) const override {
        // Logged before the bounds test, so that a refused query is recorded too; the
        // shrinking-bound test counts on seeing its third object, which misses.
        log_->push_back({tMin, tMax});
        if (t_ < tMin || t_ > tMax) {
            return false;
        }
        record.T = t_;
        // The point and the normal are built from t, so a record shows which object filled it: t =
        // 3 gives (3, 0, 0) and (0, 3, 0).
        record.HitPoint = {t_, 0, 0};
        record.Normal = {0, t_, 0};
        record.FrontFace = true;
        record.Material = material_;
        return true;
    }

private:
    double t_;
    const common::Material* material_;
    std::vector<Bounds>* log_;
};

void ExpectSameRecord(const HitRecord& actual, const HitRecord& expected) {
    EXPECT_EQ(actual.HitPoint, expected.HitPoint);
    EXPECT_EQ(actual.Normal, expected.Normal);
    EXPECT_EQ(actual.T, expected.T);
    EXPECT_EQ(actual.FrontFace, expected.FrontFace);
    // Compared by address, so two InertMaterial objects count as different materials.
    EXPECT_EQ(actual.Material, expected.Material);
}

class HitListTest : public ::testing::Test {
protected:
    std::shared_ptr<const canvas::Intersectable> Object(double t, const common::Material* material) {
        // The object keeps a plain pointer to the fixture's log; the lists are locals of the test
        // bodies and are gone before the fixture is.
        return std::make_shared<FixedHit>(t, material, &log);
    }

    const emitters::Ray ray = emitters::NewRay({0, 0, 0}, {1, 0, 0});
    // What a record held before the call; a miss must leave it exactly so.
    const InertMaterial previousMaterial{};
    HitRecord previous{{7, 8, 9}, {0, 0, 1}, 42, true, &previousMaterial};
    InertMaterial first, second, third;
    std::vector<Bounds> log;
};

TEST_F(HitListTest, EmptyListMissesAndLeavesRecordUntouched) {
    HitRecord record = previous;
    EXPECT_FALSE(canvas::NewHitList({})->Hit(ray, 0.001, 1e308, record));
    ExpectSameRecord(record, previous);
}

TEST_F(HitListTest, NearestHitWinsAndBoundShrinksToIt) {
    auto list = canvas::NewHitList({Object(5, &first), Object(3, &second), Object(4, &third)});
    HitRecord record = previous;
    EXPECT_TRUE(list->Hit(ray, 0.001, 1e308, record));
    ExpectSameRecord(record, HitRecord{{3, 0, 0}, {0, 3, 0}, 3, true, &second});
    // tMin reaches every object unchanged; the upper bound is the nearest hit so far.
    ASSERT_EQ(log.size(), 3u);
    // The object at 5 is asked up to 1e308 and hits, the one at 3 is asked up to 5 and hits, and
    // the one at 4 is asked up to 3 and misses.
    const double expectedTMax[] = {1e308, 5, 3};
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].TMin, 0.001) << "object " << i;
        EXPECT_EQ(log[i].TMax, expectedTMax[i]) << "object " << i;
    }
}

// After the first hit the upper bound is 2, and the second object also answers at 2 because the
// bound is inclusive, so it overwrites the record.
TEST_F(HitListTest, TieGoesToTheLaterObject) {
    auto list = canvas::NewHitList({Object(2, &first), Object(2, &second)});
    HitRecord record;
    EXPECT_TRUE(list->Hit(ray, 0.001, 1e308, record));
    EXPECT_EQ(record.Material, &second);
}

TEST_F(HitListTest, HitBelowTMinIsNotReported) {
    auto list = canvas::NewHitList({Object(0.0005, &first)});
    HitRecord record = previous;
    EXPECT_FALSE(list->Hit(ray, 0.001, 1e308, record));
    ExpectSameRecord(record, previous);
}

TEST(HitListOfSpheres, CoincidentSpheresTieToTheLaterOne) {
    // Spheres accept a root equal to the upper bound, which is what makes the tie rule work
    // with real geometry.
    auto firstMaterial = std::make_shared<InertMaterial>();
    auto secondMaterial = std::make_shared<InertMaterial>();
    auto list = canvas::NewHitList(
        {objects::NewSphere({0, 0, 0}, 1, firstMaterial), objects::NewSphere({0, 0, 0}, 1, secondMaterial)});
    HitRecord record;
    EXPECT_TRUE(list->Hit(emitters::NewRay({0, 0, -5}, {0, 0, 1}), 0.001, 1e308, record));
    // From z = -5 along a unit direction, the unit sphere is entered at z = -1, hence T = 4.
    EXPECT_EQ(record.T, 4);
    EXPECT_EQ(record.Material, secondMaterial.get());
}

TEST(SetFaceNormal, OnlyARayAgainstTheNormalIsFrontFacing) {
    struct Case {
        Vec3 direction;
        bool frontFace;
        Vec3 normal;
    };
    // Length 2 on purpose: the expected normals keep that length, so SetFaceNormal may flip the
    // vector but must not normalise it.
    const Vec3 outward{0, 0, 2};
    const Case cases[] = {
        {{0, 1, -1}, true, {0, 0, 2}},
        {{0, 1, 1}, false, {0, 0, -2}},
        // Perpendicular: the dot product is 0, which is not front-facing.
        {{1, 0, 0}, false, {0, 0, -2}},
    };
    for (const Case& c : cases) {
        HitRecord record;
        record.SetFaceNormal(emitters::NewRay({}, c.direction), outward);
        EXPECT_EQ(record.FrontFace, c.frontFace) << c.direction.String();
        EXPECT_EQ(record.Normal, c.normal) << c.direction.String();
    }
}

TEST(SetFaceNormal, NegatedNormalFlipsTheSignOfZeroComponents) {
    HitRecord record;
    record.SetFaceNormal(emitters::NewRay({}, {1, 0, 0}), {0, 1, 0});
    // Equality treats -0.0 and 0.0 as the same number, so the sign has to be read with signbit.
    EXPECT_TRUE(std::signbit(record.Normal.X));
    EXPECT_TRUE(std::signbit(record.Normal.Z));
}

TEST(SetFaceNormal, NaNDotProductIsNotFrontFacing) {
    HitRecord record;
    record.SetFaceNormal(emitters::NewRay({}, {std::nan(""), 0, 0}), {1, 0, 0});
    // A comparison with NaN is false, so the ray takes the same branch as one along the normal,
    // and the normal is negated.
    EXPECT_FALSE(record.FrontFace);
    EXPECT_EQ(record.Normal, (Vec3{-1, -0.0, -0.0}));
}

}  // namespace
