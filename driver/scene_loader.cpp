// SPDX-License-Identifier: Apache-2.0
#include "driver/scene_loader.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "common/quote.h"
#include "driver/system.h"
#include "objects/scene_decoder.h"

namespace driver {

common::Error SceneOutOfMemory(const std::string& filename) {
    return {"not enough memory for the scene in " + common::QuoteText(filename)};
}

std::string MissingDefaultSceneAdvice(const std::string& installedScenes) {
    std::error_code error;
    if (!std::filesystem::is_directory(installedScenes, error)) {
        return "; give a scene with -j";
    }
    return "; give a scene with -j: the examples are installed in " + common::PlainOrQuoted(installedScenes);
}

std::string InstalledScenesFolder() { return TESSEL_SCENES_DIR; }

common::MaybeError ReadSceneFile(const std::string& filename, std::string& text) {
    try {
        return ReadWholeFile(filename, text, maxSceneBytes);
    } catch (const std::bad_alloc&) {
        return SceneOutOfMemory(filename);
    }
}

common::MaybeError DecodeScene(const std::string& text, const std::string& filename, objects::SceneConfig& scene) {
    try {
        return objects::UnmarshalSceneConfig(text, filename, scene);
    } catch (const std::bad_alloc&) {
        return SceneOutOfMemory(filename);
    }
}

common::MaybeError loadSpheresFromJSON(const std::string& filename, std::unique_ptr<objects::SceneConfig>& scene) {
    std::string text;
    if (common::MaybeError error = ReadSceneFile(filename, text)) {
        return error;
    }
    try {
        auto decoded = std::make_unique<objects::SceneConfig>();
        if (common::MaybeError error = DecodeScene(text, filename, *decoded)) {
            return error;
        }
        scene = std::move(decoded);
    } catch (const std::bad_alloc&) {
        return SceneOutOfMemory(filename);
    }
    return std::nullopt;
}

}  // namespace driver
