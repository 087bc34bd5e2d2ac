// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ctime>

namespace driver {

// Local calendar time of `when`.
std::tm LocalTime(std::time_t when);

}  // namespace driver
