// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>

#include "driver/command_line.h"
#include "objects/scene_config.h"

namespace bench {

// Settles tessel's command line, argv[1] onwards (argv[0] stands for the program), and loads
// the scene it names. Returns nothing, or the exit status to end with, having said why on
// standard error.
std::optional<int> SettleAndLoad(int argc, char** argv, driver::Settings& settings, objects::SceneConfig& sceneConfig);

}  // namespace bench
