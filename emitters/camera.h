// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "calc/vec3.h"
#include "emitters/ray.h"

namespace emitters {

// A thin-lens camera. Built once per run and only read afterwards, so every render task
// shares one copy without a lock.
struct Camera {
    calc::Vec3 Origin;
    calc::Vec3 LowerLeftCorner;
    calc::Vec3 Horizontal;
    calc::Vec3 Vertical;
    calc::Vec3 U;
    calc::Vec3 V;
    calc::Vec3 W;
    double LensRadius = 0;

    // The ray through image position (u, v), from a random point of the lens. u runs from
    // the left edge (0) to the right (1), v from the bottom (0) to the top (1).
    // Mirrored in renderer/lane_scatter-inl.h (GetRay);
    // the frames of tests/renderer/lane_engine_test.cpp hold the pair.
    Ray GetRay(double u, double v) const {
        // The disk sample is drawn even for a pinhole lens, so the draw sequence does not
        // depend on the aperture.
        calc::Vec3 lensPoint = calc::RandomInUnitDisk().MulScalar(LensRadius);
        calc::Vec3 offset = U.MulScalar(lensPoint.X).Add(V.MulScalar(lensPoint.Y));
        calc::Vec3 direction =
            LowerLeftCorner.Add(Horizontal.MulScalar(u)).Add(Vertical.MulScalar(v)).Sub(Origin).Sub(offset);
        return NewRay(Origin.Add(offset), direction);
    }

    bool operator==(const Camera&) const = default;
};

// vFov in degrees; aspectRatio is width / height; aperture is the lens diameter.
// Degenerate arguments (lookFrom == lookAt, vUp parallel to the view) give a degenerate
// camera, not an error: Normalize turns the zero vectors into zero, never NaN.
std::shared_ptr<Camera> NewCamera(calc::Vec3 lookFrom, calc::Vec3 lookAt, calc::Vec3 vUp, double vFov,
                                  double aspectRatio, double aperture, double focusDist);

}  // namespace emitters
