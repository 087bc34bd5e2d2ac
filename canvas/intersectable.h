// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "common/hitrecord.h"
#include "emitters/ray.h"

namespace canvas {

// Anything a ray can be tested against. Implementations are immutable during rendering.
class Intersectable {
public:
    virtual ~Intersectable() = default;

    // True when hit at a ray parameter within [tMin, tMax]; `record` then holds the nearest
    // such hit. False leaves `record` exactly as it was.
    virtual bool Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const = 0;
};

}  // namespace canvas
