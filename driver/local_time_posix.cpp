// SPDX-License-Identifier: Apache-2.0
#include "driver/local_time.h"

namespace driver {

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

}  // namespace driver
