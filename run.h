#pragma once

#include "cli.h"

namespace tessel {

// Loads the scene, renders it and writes the image, logging progress and failures to
// standard error. Returns the exit status: 0 on success, 1 on a failure of the run.
int RunSequence(const Settings& settings);

}  // namespace tessel
