// SPDX-License-Identifier: Apache-2.0
#include "renderer/lane_world.h"

namespace renderer {

// Fills a mutable world, then hands it out as pointer to const, so holders only read it.
std::shared_ptr<const LaneWorld> NewLaneWorld(std::shared_ptr<const search::SphereHierarchy> hierarchy,
                                              objects::SphereValues&& values) {
    auto world = std::make_shared<LaneWorld>();
    world->Hierarchy = std::move(hierarchy);
    // The cast limits the move to the material part; the rest of values stays untouched.
    world->Materials = std::move(static_cast<objects::MaterialValues&>(values));
    return world;
}

}  // namespace renderer
