// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ctime>

namespace driver {

// The local calendar time now, read from the system's precise real-time clock: the coarse
// clock behind std::time lags it by up to a scheduler tick, enough to stamp a line with the
// second before the run began.
std::tm LocalTimeNow();

}  // namespace driver
