// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "check/view.h"
#include "renderer/renderer.h"

namespace {

using check::Sighting;

TEST(SightingTest, TellsSpheresInViewFromThoseNeverSeen) {
    // Tessel's own camera: at (13, 2, 3), looking at the origin, 20 degrees down the frame.
    const emitters::Camera camera = *renderer::SceneCamera();
    struct Case {
        calc::Vec3 Center;
        double Radius;
        Sighting Expected;
    };
    const Case cases[] = {
        {{0, 1, 0}, 1, Sighting::MayBeSeen},      // the point looked at
        {{-40, 1, 0}, 0.5, Sighting::MayBeSeen},  // far behind it, still in line
        {{13, 2, 3}, 0.5, Sighting::MayBeSeen},   // around the lens
        {{20, 1, 4}, 1, Sighting::BehindCamera},   {{14, 2, 3}, 0.8, Sighting::BehindCamera},  // just behind the lens
        {{14, 2, 3}, -1.5, Sighting::MayBeSeen},    // a negative radius is as large
        {{0, 1, 12}, 1, Sighting::OutsideView},     // far to the left
        {{0, 1, -12}, 1, Sighting::OutsideView},    // far to the right
        {{0, 8, 0}, 1, Sighting::OutsideView},      // above the frame
        {{0, 1, 3.7}, 0.5, Sighting::MayBeSeen},    // reaching into the left edge
        {{0, 1, 4.4}, 0.5, Sighting::OutsideView},  // just beyond it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check::SightingOf(camera, c.Center, c.Radius), c.Expected)
            << c.Center.X << ", " << c.Center.Y << ", " << c.Center.Z << " radius " << c.Radius;
    }
}

}  // namespace
