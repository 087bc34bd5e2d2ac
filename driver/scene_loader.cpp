#include "driver/scene_loader.h"

#include "objects/scene_decoder.h"
#include "driver/platform.h"

namespace driver {

common::MaybeError loadSpheresFromJSON(const std::string& filename, std::unique_ptr<objects::SceneConfig>& scene) {
    std::string text;
    if (common::MaybeError error = ReadWholeFile(filename, text)) {
        return error;
    }
    auto decoded = std::make_unique<objects::SceneConfig>();
    if (common::MaybeError error = objects::UnmarshalSceneConfig(text, filename, *decoded)) {
        return error;
    }
    scene = std::move(decoded);
    return std::nullopt;
}

}  // namespace driver
