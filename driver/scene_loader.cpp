// SPDX-License-Identifier: Apache-2.0
#include "driver/scene_loader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "common/quote.h"
#include "driver/input_file.h"

namespace driver {

// Brings a scene file into memory and turns whatever stops that into a one-line error. There are
// two routes: loadSpheresFromJSON decodes while it reads, whereas ReadSceneFile fetches the whole
// text for a later DecodeSceneText. Both file-reading functions catch std::bad_alloc and report it
// through SceneOutOfMemory. Faults from decoding become messages in LoadError, which
// loadSpheresFromJSON calls itself; DecodeSceneText hands its caller the raw fault.
common::Error SceneOutOfMemory(const std::string& filename) {
    return {"not enough memory for the scene in " + common::QuoteText(filename)};
}

std::string MissingDefaultSceneAdvice(const std::string& installedScenes) {
    std::error_code error;
    // With an error_code the query does not throw: a folder that cannot be examined counts as
    // absent and gets the shorter advice.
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

std::optional<objects::SceneFault> DecodeSceneText(const std::string& text, objects::SceneListener& listener) {
    // The stream over a text held whole allocates nothing until it reads, and the decoder
    // turns running out of memory into a fault itself.
    json::JsonStream stream(text);
    return objects::DecodeScene(stream, listener);
}

common::Error LoadError(const std::string& filename, const objects::SceneFault& fault) {
    std::string text = objects::FormatFault(filename, fault);
    if (fault.Cause == objects::FaultCause::Text) {
        // As a shell takes it: a name of plain characters as it is, any other quoted.
        const bool plain = !filename.empty() && std::all_of(filename.begin(), filename.end(), [](unsigned char c) {
            // strchr also matches the terminating zero, so a zero byte is excluded first. A name
            // such as "my scene.json" fails here on its space and is quoted.
            return c != 0 && (std::isalnum(c) || std::strchr("_-+.,/\\:@%=", c) != nullptr);
        });
        text += "; check the whole file with: tessel-check " + (plain ? filename : common::QuoteText(filename));
    }
    return {std::move(text)};
}

common::MaybeError loadSpheresFromJSON(const std::string& filename, objects::SceneConfig& sceneConfig) {
    try {
        std::unique_ptr<InputFile> file;
        if (common::MaybeError error = InputFile::Open(filename, maxSceneBytes, file)) {
            return error;
        }
        common::MaybeError readFailure;
        // Returning false tells the stream that reading failed; the reason stays in readFailure,
        // outside the callback.
        json::JsonStream stream([&](std::span<char> into, std::size_t& got) {
            readFailure = file->Read(into, got);
            return !readFailure;
        });
        // Spheres is passed directly, with no copy to restore, so leaving it untouched on failure
        // rests on DecodeSphereValues. An unknown file size is passed as 0.
        const std::optional<objects::SceneFault> fault =
            objects::DecodeSphereValues(stream, sceneConfig.Spheres, file->Size().value_or(0));
        // Checked before the fault, so that a failed read is reported by its own cause and not as
        // a fault in the scene.
        if (readFailure) {
            return readFailure;
        }
        return fault ? common::MaybeError(LoadError(filename, *fault)) : std::nullopt;
    } catch (const std::bad_alloc&) {
        return SceneOutOfMemory(filename);
    }
}

}  // namespace driver
