// SPDX-License-Identifier: Apache-2.0
#include "bench/scene_options.h"

#include <cstdio>

#include "driver/scene_loader.h"

namespace bench {

// Settles the settings before loading, since the load takes its path from settings.JsonFilePath.
std::optional<int> SettleAndLoad(int argc, char** argv, driver::Settings& settings, objects::SceneConfig& sceneConfig) {
    // The test is for a status being present, not for its value, so 0 also returns before the
    // load.
    if (std::optional<int> status = driver::SettleCommandLine(argc, argv, settings)) {
        return status;
    }
    if (common::MaybeError error = driver::loadSpheresFromJSON(settings.JsonFilePath, sceneConfig)) {
        std::fprintf(stderr, "%s\n", error->Text.c_str());
        return 1;
    }
    return std::nullopt;
}

}  // namespace bench
