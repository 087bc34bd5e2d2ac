// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>

#include "calc/vec3.h"
#include "common/material.h"

namespace testsupport {

// Component-wise closeness, printing the whole vector on failure.
inline void ExpectNear(calc::Vec3 actual, calc::Vec3 expected, double tolerance) {
    EXPECT_NEAR(actual.X, expected.X, tolerance) << actual.String();
    EXPECT_NEAR(actual.Y, expected.Y, tolerance) << actual.String();
    EXPECT_NEAR(actual.Z, expected.Z, tolerance) << actual.String();
}

// A material that absorbs everything. Tests use instances for their distinct addresses,
// to tell apart which object filled a hit record.
class InertMaterial : public common::Material {
public:
    bool Scatter(const emitters::Ray&, const common::HitRecord&, calc::Vec3&, emitters::Ray&) const override {
        return false;
    }
};

}  // namespace testsupport
