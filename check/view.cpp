// SPDX-License-Identifier: Apache-2.0
#include "check/view.h"

#include <array>
#include <cmath>

namespace check {

Sighting SightingOf(const emitters::Camera& camera, calc::Vec3 center, double radius) {
    double extent = std::abs(radius);
    calc::Vec3 forward = camera.W.Negate();
    calc::Vec3 toCenter = center.Sub(camera.Origin);
    double depth = calc::Dot(toCenter, forward);

    // The rays meet the picture's corners at the plane in focus; the lens moves their origins
    // by up to its radius, so away from that plane the bundle is wider by that much times the
    // distance from it in units of the focus distance, and by at least the radius itself.
    calc::Vec3 focusCenter =
        camera.LowerLeftCorner.Add(camera.Horizontal.DivScalar(2)).Add(camera.Vertical.DivScalar(2));
    double focusDistance = calc::Dot(focusCenter.Sub(camera.Origin), forward);
    double lensSpread = focusDistance > 0 ? camera.LensRadius * (1 + std::abs(depth - focusDistance) / focusDistance)
                                          : camera.LensRadius;
    double margin = extent + lensSpread;

    if (depth < -margin) {
        return Sighting::BehindCamera;
    }
    // The four side planes of the view, through the eye and two neighbouring corners, each
    // with its normal pointing out of the view.
    calc::Vec3 corner = camera.LowerLeftCorner.Sub(camera.Origin);
    std::array<calc::Vec3, 4> corners{corner, corner.Add(camera.Horizontal),
                                      corner.Add(camera.Horizontal).Add(camera.Vertical), corner.Add(camera.Vertical)};
    calc::Vec3 inside = focusCenter.Sub(camera.Origin);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        calc::Vec3 normal = calc::Cross(corners[i], corners[(i + 1) % corners.size()]).Normalize();
        if (calc::Dot(normal, inside) > 0) {
            normal = normal.Negate();
        }
        if (calc::Dot(normal, toCenter) > margin) {
            return Sighting::OutsideView;
        }
    }
    return Sighting::MayBeSeen;
}

calc::Vec3 LookedAt(const emitters::Camera& camera) {
    calc::Vec3 forward = camera.W.Negate();
    double along = calc::Dot(camera.Origin.Negate(), forward);
    calc::Vec3 point = camera.Origin.Add(forward.MulScalar(along));
    // Rounded for reading: the camera's own arithmetic leaves traces of rounding.
    auto tidy = [](double value) {
        double rounded = std::round(value * 1e6) / 1e6;
        return rounded == 0 ? 0.0 : rounded;
    };
    return {tidy(point.X), tidy(point.Y), tidy(point.Z)};
}

}  // namespace check
