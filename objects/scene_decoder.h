#pragma once

// Decoding of scene files: the whole text into a SceneConfig, each element of "Spheres" by
// the sphere's own decoding (UnmarshalJSON of Sphere), which builds its material. Kept apart
// from objects/sphere.h so that the hit test's header stays free of the JSON library.

#include <string_view>

#include "common/error.h"
#include "objects/scene_config.h"

namespace objects {

// Decodes the JSON text of a scene file into `scene`. The whole text must be one well-formed
// JSON value; a syntax error anywhere is reported ahead of any other error. On failure the
// error is one line beginning with `source` (the file's name for messages) and `scene` is
// left as it was: nothing partly decoded reaches the caller.
common::MaybeError UnmarshalSceneConfig(std::string_view data, std::string_view source, SceneConfig& scene);

}  // namespace objects
