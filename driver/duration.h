// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

namespace driver {

// A span of time as text: "0s"; below one second a decimal count of ns, µs or ms (850.5ms,
// 12.345µs); from one second on hours, minutes and seconds (1h2m3.5s, 1m0s, 12s), hours
// only from one hour on and minutes from one minute on or when there are hours. Exact:
// the digits come from the integer nanoseconds, with no trailing zeros after the point.
std::string DurationText(std::int64_t nanoseconds);

}  // namespace driver
