// SPDX-License-Identifier: Apache-2.0
#include "renderer/lane_world.h"

namespace renderer {

std::shared_ptr<const LaneWorld> NewLaneWorld(std::shared_ptr<const objects::SphereHierarchy> spheres,
                                              objects::SphereValues&& values) {
    auto world = std::make_shared<LaneWorld>();
    world->Spheres = std::move(spheres);
    world->Kind = std::move(values.Kind);
    world->AlbedoX = std::move(values.AlbedoX);
    world->AlbedoY = std::move(values.AlbedoY);
    world->AlbedoZ = std::move(values.AlbedoZ);
    world->Fuzz = std::move(values.Fuzz);
    world->RefIdx = std::move(values.RefIdx);
    return world;
}

}  // namespace renderer
