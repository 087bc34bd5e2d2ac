// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace driver {

// The command line once settled: paths completed, sizes clamped, processor limit derived.
struct Settings {
    std::string Filename;      // output image path
    std::string JsonFilePath;  // scene file path
    std::int64_t NumProcesses = 0;
    std::int64_t NumThreads = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    // Thread-level tasks that may render at once: the settled process count, or every
    // available processor when that count is negative.
    std::int64_t ProcessorLimit = 0;
    // Whether the scene is the default one, looked for in the current folder.
    bool SceneIsDefault = false;
};

// The scene path that tessel reads for the path `given` with -j: ".json" is added unless it
// ends so already. tessel-check takes its scenes by the same rule.
std::string CompletedScenePath(std::string given);

// Parses and settles the command line. Returns an exit status when the program must stop
// here (help: 0; a bad command line or a too short output path: 2), having written what
// the user needs to standard error; otherwise fills `settings` and returns nothing.
std::optional<int> SettleCommandLine(int argc, const char* const* argv, Settings& settings);

}  // namespace driver
