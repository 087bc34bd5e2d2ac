// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <limits>

#include "calc/vec3.h"

// What a path meets that is not in the scene, stated once for RayColor and the lane engine.

namespace renderer {

// Hits nearer than this are the surface the ray just left, seen again through rounding.
inline constexpr double hitTMin = 0.001;
inline constexpr double hitTMax = std::numeric_limits<double>::max();

// The sky is a vertical gradient from white straight down to blue straight up.
inline constexpr calc::Vec3 skyWhite{1, 1, 1};
inline constexpr calc::Vec3 skyBlue{0.5, 0.7, 1.0};

}  // namespace renderer
