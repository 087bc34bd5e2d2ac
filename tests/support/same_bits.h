// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "calc/vec3.h"

namespace testsupport {

// Every bit, so -0 and +0 differ, except within NaN: IEEE 754 leaves the sign and payload
// of a NaN result open, and compilers use that freedom (-h + s compiles as s - h), so two
// builds of the very same expression may give NaNs of either sign. Where one side is NaN,
// the other must be too.
inline bool SameBits(double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y) || (std::isnan(x) && std::isnan(y));
}

inline bool SameBits(calc::Vec3 x, calc::Vec3 y) {
    return SameBits(x.X, y.X) && SameBits(x.Y, y.Y) && SameBits(x.Z, y.Z);
}

}  // namespace testsupport
