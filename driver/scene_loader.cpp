// SPDX-License-Identifier: Apache-2.0
#include "driver/scene_loader.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "common/quote.h"
#include "driver/input_file.h"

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

common::MaybeError DecodeSceneText(const std::string& text, const std::string& filename,
                                   objects::SceneListener& listener) {
    try {
        json::JsonStream stream(text);
        return objects::DecodeScene(stream, filename, listener);
    } catch (const std::bad_alloc&) {
        return SceneOutOfMemory(filename);
    }
}

common::MaybeError loadSpheresFromJSON(const std::string& filename, objects::SceneConfig& sceneConfig) {
    try {
        std::unique_ptr<InputFile> file;
        if (common::MaybeError error = InputFile::Open(filename, maxSceneBytes, file)) {
            return error;
        }
        common::MaybeError readFailure;
        json::JsonStream stream([&](std::span<char> into, std::size_t& got) {
            readFailure = file->Read(into, got);
            return !readFailure;
        });
        common::MaybeError decodeFailure = objects::DecodeScene(stream, filename, sceneConfig.Spheres, file->Size().value_or(0));
        return readFailure ? std::move(readFailure) : std::move(decodeFailure);
    } catch (const std::bad_alloc&) {
        return SceneOutOfMemory(filename);
    }
}

}  // namespace driver
