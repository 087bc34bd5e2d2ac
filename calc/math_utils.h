// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace calc {

inline constexpr double Pi = 3.141592653589793;

// The test against min comes first; NaN fails both tests and passes through unchanged.
inline double Clamp(double x, double min, double max) {
    if (x < min) {
        return min;
    }
    if (x > max) {
        return max;
    }
    return x;
}

// Two rounded steps: multiplying by a precomputed pi/180 differs in the last bit for
// about a quarter of the whole degrees.
inline double DegreesToRadians(double degrees) { return (degrees * Pi) / 180; }

}  // namespace calc
