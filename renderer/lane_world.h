// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>

#include "objects/scene_config.h"
#include "search/sphere_hierarchy.h"

namespace renderer {

using objects::absorbingKind;
using objects::dielectricKind;
using objects::lambertianKind;
using objects::metalKind;

// The world's spheres and their materials side by side, one array per value, in list order
// (the ground first), as the lane engine reads them: a sphere's values are loaded into all
// lanes at once, or gathered by sphere index for the lane that hit it. The centres and radii
// are the hierarchy's, which the scalar world may search too.
struct LaneWorld {
    std::shared_ptr<const search::SphereHierarchy> Hierarchy;
    objects::MaterialValues Materials;

    std::int64_t Size() const { return Hierarchy->Size(); }
};

// The hierarchy's spheres with the materials of `values` (one per sphere, in the
// hierarchy's order), whose arrays it takes over.
std::shared_ptr<const LaneWorld> NewLaneWorld(std::shared_ptr<const search::SphereHierarchy> hierarchy,
                                              objects::SphereValues&& values);

}  // namespace renderer
