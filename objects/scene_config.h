#pragma once

#include <vector>

#include "objects/sphere.h"

namespace objects {

// The decoded scene file: its spheres in file order.
struct SceneConfig {
    std::vector<Sphere> Spheres;
};

}  // namespace objects
