#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "objects/scene_config.h"

namespace driver {

// Reads the scene file `filename` and decodes it. On success `scene` holds the new scene; on
// failure `scene` is left untouched and the error, one line, names the file and the cause:
// why it could not be read, where its syntax breaks, or which value is of the wrong kind.
common::MaybeError loadSpheresFromJSON(const std::string& filename, std::unique_ptr<objects::SceneConfig>& scene);

}  // namespace driver
