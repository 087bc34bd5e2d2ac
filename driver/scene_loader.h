// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "objects/scene_config.h"
#include "objects/scene_decoder.h"
#include "objects/scene_fault.h"

namespace driver {

// What a scene that does not load is reported with, before the error.
inline constexpr std::string_view loadFailed = "Failed to load spheres from JSON: ";

// The longest scene file read: 256 MiB. A sphere takes 100 to 250 bytes of JSON, so a scene of
// a million spheres fits; yet a runaway input (/dev/zero, a wrong file) is refused after a
// second or two of reading, before it takes the machine's memory.
inline constexpr std::size_t maxSceneBytes = std::size_t{1} << 28;

// The error of a scene that does not fit in memory, read or decoded.
common::Error SceneOutOfMemory(const std::string& filename);

// The bytes of the scene file `filename`, at most maxSceneBytes.
common::MaybeError ReadSceneFile(const std::string& filename, std::string& text);

// Decodes `text`, already read, telling `listener` (objects/scene_decoder.h): for a cluster's
// ranks, which share the text that one of them read, and for tessel-check, which shows where
// in the text it finds what it finds.
std::optional<objects::SceneFault> DecodeSceneText(const std::string& text, objects::SceneListener& listener);

// The error of the scene file `filename` that does not load with `fault`, one line: the fault,
// and for a fault of the file's content the command that checks the whole file.
common::Error LoadError(const std::string& filename, const objects::SceneFault& fault);

// Reads the scene file `filename` as it decodes it, into `sceneConfig`: a piece of its text is
// held at a time, never the whole. On success `sceneConfig` holds the new scene; on failure it
// is left untouched and the error, one line, names the file and the cause: why it could not be
// read, where its syntax breaks, which value is of the wrong kind, or that memory ran out.
common::MaybeError loadSpheresFromJSON(const std::string& filename, objects::SceneConfig& sceneConfig);

// What to do when the default scene is missing, to follow the error: give a scene with -j,
// and where the example scenes are installed, when `installedScenes` is a folder. An installed
// tessel mostly runs in folders without a scenes/ of their own.
std::string MissingDefaultSceneAdvice(const std::string& installedScenes);

// The folder of the example scenes, under the prefix this build installs to.
std::string InstalledScenesFolder();

}  // namespace driver
