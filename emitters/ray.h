// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "calc/vec3.h"

namespace emitters {

// The direction is not normalised: the parameter t of At counts multiples of its length.
struct Ray {
    calc::Vec3 Origin;
    calc::Vec3 Direction;

    calc::Vec3 At(double t) const { return Origin.Add(Direction.MulScalar(t)); }

    bool operator==(const Ray&) const = default;
};

inline Ray NewRay(calc::Vec3 origin, calc::Vec3 direction) { return Ray{origin, direction}; }

}  // namespace emitters
