// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "calc/vec3.h"
#include "emitters/camera.h"

namespace check {

enum class Sighting {
    MayBeSeen,     // some primary ray may reach it
    BehindCamera,  // wholly behind the plane of the lens
    OutsideView,   // in front, but wholly beside, above or below the picture
};

// Where a sphere lies against the camera's view. Errs towards MayBeSeen: the lens spreads
// the rays' origins over its aperture, so the view is taken as widened by the lens radius,
// growing with the distance from the plane in focus. A sphere that is not seen directly may
// still show in a mirror or a glass.
Sighting SightingOf(const emitters::Camera& camera, calc::Vec3 center, double radius);

// The point of the view's centre line nearest the scene's origin: where the camera looks,
// for messages.
calc::Vec3 LookedAt(const emitters::Camera& camera);

}  // namespace check
