#include "scene_loader.h"

namespace tessel {

// Stands in until the scene file reader arrives: an empty scene.
common::MaybeError loadSpheresFromJSON(const std::string&, std::unique_ptr<objects::SceneConfig>& scene) {
    scene = std::make_unique<objects::SceneConfig>();
    return std::nullopt;
}

}  // namespace tessel
