#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "objects/scene_config.h"

namespace tessel {

// Reads and decodes the scene file; on an error `scene` is left empty.
common::MaybeError loadSpheresFromJSON(const std::string& filename, std::unique_ptr<objects::SceneConfig>& scene);

}  // namespace tessel
