// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "emitters/ray.h"
#include "objects/scene_config.h"
#include "renderer/renderer.h"
#include "tests/support/scene_objects.h"

namespace benchsupport {

// A scene of bench/, by file name without its extension; aborts when it cannot be read, as a
// benchmark without its scene measures nothing.
testsupport::ObjectScene LoadScene(const std::string& name);

// The rays a render of the scene tests its world with: camera rays and the rays scattered
// at every bounce, from `paths` paths with fixed draws, in the order they were traced.
std::vector<emitters::Ray> RecordRays(const testsupport::TestWorld& world, int paths);

}  // namespace benchsupport
