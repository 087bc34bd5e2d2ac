// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

namespace driver {

// The default scene file and image, relative to the working directory and written as the
// system's own paths are written.
#ifdef _WIN32
inline constexpr std::string_view defaultScenePath = R"(.\scenes\default_scene.json)";
inline constexpr std::string_view defaultImagePath = R"(.\created_images\default.ppm)";
#else
inline constexpr std::string_view defaultScenePath = "./scenes/default_scene.json";
inline constexpr std::string_view defaultImagePath = "./created_images/default.ppm";
#endif

}  // namespace driver
