// SPDX-License-Identifier: Apache-2.0
#include "driver/processors.h"

#include <bit>
#include <vector>

#include <windows.h>

namespace driver {

std::int64_t AvailableProcessors() {
    // A process lives in one processor group or, on newer systems, spans several; in one group
    // its affinity mask says which of that group's processors it may use.
    const HANDLE process = GetCurrentProcess();
    USHORT groupCount = 0;
    GetProcessGroupAffinity(process, &groupCount, nullptr);
    if (groupCount > 1) {
        std::vector<USHORT> groups(groupCount);
        if (GetProcessGroupAffinity(process, &groupCount, groups.data())) {
            std::int64_t count = 0;
            for (USHORT group : groups) {
                count += GetActiveProcessorCount(group);
            }
            if (count > 0) {
                return count;
            }
        }
    }
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(process, &processMask, &systemMask) && processMask != 0) {
        return std::popcount(static_cast<std::uint64_t>(processMask));
    }
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all == 0 ? 1 : all;
}

}  // namespace driver
