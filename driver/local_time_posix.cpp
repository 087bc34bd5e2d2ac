// SPDX-License-Identifier: Apache-2.0
#include "driver/local_time.h"

#include <time.h>

namespace driver {

std::tm LocalTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Dropping the nanoseconds rounds down, so a clock at 12:00:05.999 is stamped 12:00:05.
    const std::time_t seconds = now.tv_sec;
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace driver
