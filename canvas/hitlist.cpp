// SPDX-License-Identifier: Apache-2.0
#include "canvas/hitlist.h"

namespace canvas {

bool HitList::Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const {
    // One temporary serves every object of the call; it belongs to the call, not the list,
    // because all render tasks test the same list at once.
    common::HitRecord tempRecord;
    bool hitAnything = false;
    double closest = tMax;
    for (const auto& object : List) {
        // The upper bound shrinks to the nearest hit so far. Objects accept a root equal to
        // the bound, so on a tie the later object replaces the earlier one.
        if (object->Hit(ray, tMin, closest, tempRecord)) {
            hitAnything = true;
            closest = tempRecord.T;
            record = tempRecord;
        }
    }
    return hitAnything;
}

std::shared_ptr<HitList> NewHitList(std::vector<std::shared_ptr<const Intersectable>> list) {
    return std::make_shared<HitList>(std::move(list));
}

}  // namespace canvas
