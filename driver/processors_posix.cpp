// SPDX-License-Identifier: Apache-2.0
#include "driver/processors.h"

#include <thread>

#include <sched.h>

namespace driver {

std::int64_t AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails where the kernel's mask is larger than cpu_set_t; the hardware count below then
    // answers.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
    unsigned hardware = std::thread::hardware_concurrency();
    // Zero means the library cannot tell; callers still get at least 1.
    return hardware == 0 ? 1 : hardware;
}

}  // namespace driver
