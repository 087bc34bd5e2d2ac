// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <vector>

#include "canvas/intersectable.h"

namespace canvas {

// An ordered list that reports the nearest hit among its objects; on a tie the later
// object wins. The list owns its objects and never reorders them.
class HitList : public Intersectable {
public:
    explicit HitList(std::vector<std::shared_ptr<const Intersectable>> list) : List(std::move(list)) {}

    bool Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const override;

    const std::vector<std::shared_ptr<const Intersectable>> List;
};

std::shared_ptr<HitList> NewHitList(std::vector<std::shared_ptr<const Intersectable>> list);

}  // namespace canvas
