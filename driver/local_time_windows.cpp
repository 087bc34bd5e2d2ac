// SPDX-License-Identifier: Apache-2.0
#include "driver/local_time.h"

#include <windows.h>

#include <cstdint>

namespace driver {

namespace {

// FILETIME counts 100-nanosecond intervals since 1601-01-01; time_t counts seconds since 1970.
constexpr std::uint64_t intervalsPerSecond = 10'000'000;
constexpr std::uint64_t intervalsBefore1970 = 116'444'736'000'000'000;

}  // namespace

std::tm LocalTimeNow() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t intervals = std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
    const auto seconds = static_cast<std::time_t>((intervals - intervalsBefore1970) / intervalsPerSecond);
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}

}  // namespace driver
