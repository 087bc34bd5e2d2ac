// SPDX-License-Identifier: Apache-2.0
#include "emitters/camera.h"

#include <cmath>

#include "calc/math_utils.h"

namespace emitters {

// Derives a camera's fixed vectors from a viewpoint, a target and the lens settings. The unit axes
// come first, then the viewport edges scaled along them, then the lower left corner from which
// GetRay measures its image positions.
std::shared_ptr<Camera> NewCamera(calc::Vec3 lookFrom, calc::Vec3 lookAt, calc::Vec3 vUp, double vFov,
                                  double aspectRatio, double aperture, double focusDist) {
    double theta = calc::DegreesToRadians(vFov);
    double h = std::tan(theta / 2);
    // A vFov of 90 and an aspectRatio of 2 give h = 1, so the viewport is 2 high and 4 wide at
    // distance 1.
    double viewportHeight = 2 * h;
    double viewportWidth = aspectRatio * viewportHeight;

    calc::Vec3 w = lookFrom.Sub(lookAt).Normalize();
    calc::Vec3 u = calc::Cross(vUp, w).Normalize();
    // Already of unit length, as w and u are perpendicular unit vectors.
    calc::Vec3 v = calc::Cross(w, u);

    // The viewport is scaled out to the plane of focus; the scalars are multiplied first.
    calc::Vec3 horizontal = u.MulScalar(focusDist * viewportWidth);
    calc::Vec3 vertical = v.MulScalar(focusDist * viewportHeight);
    calc::Vec3 lowerLeftCorner =
        lookFrom.Sub(horizontal.DivScalar(2)).Sub(vertical.DivScalar(2)).Sub(w.MulScalar(focusDist));

    auto camera = std::make_shared<Camera>();
    camera->Origin = lookFrom;
    camera->LowerLeftCorner = lowerLeftCorner;
    camera->Horizontal = horizontal;
    camera->Vertical = vertical;
    camera->U = u;
    camera->V = v;
    camera->W = w;
    camera->LensRadius = aperture / 2;
    return camera;
}

}  // namespace emitters
