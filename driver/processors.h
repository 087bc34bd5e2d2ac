// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace driver {

// Logical processors this process may run on (its affinity mask where the host has one).
std::int64_t AvailableProcessors();

}  // namespace driver
