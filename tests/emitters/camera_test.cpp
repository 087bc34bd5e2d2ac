// SPDX-License-Identifier: Apache-2.0
#include "emitters/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "calc/random.h"

namespace {

using calc::Vec3;

void ExpectNear(Vec3 actual, Vec3 expected, double tolerance) {
    EXPECT_NEAR(actual.X, expected.X, tolerance) << actual.String();
    EXPECT_NEAR(actual.Y, expected.Y, tolerance) << actual.String();
    EXPECT_NEAR(actual.Z, expected.Z, tolerance) << actual.String();
}

std::shared_ptr<emitters::Camera> RunCamera() {
    return emitters::NewCamera({13, 2, 3}, {0, 0, 0}, {0, 1, 0}, 20, 1.5, 0.1, 10);
}

TEST(Ray, AtAndNewRayKeepTheDirection) {
    emitters::Ray ray = emitters::NewRay({1, 2, 3}, {0, 0, 2});
    EXPECT_EQ(ray.Direction, (Vec3{0, 0, 2}));
    EXPECT_EQ(ray.At(0), (Vec3{1, 2, 3}));
    // The direction keeps its length of 2, so t = 1 moves z from 3 to 5; t is a distance only for
    // unit directions.
    EXPECT_EQ(ray.At(1), (Vec3{1, 2, 5}));
    EXPECT_EQ(emitters::NewRay({}, {}).Direction, Vec3{});
}

TEST(Camera, RunCameraHasTheExpectedBasisAndViewport) {
    auto camera = RunCamera();
    ExpectNear(camera->W, {0.964, 0.148, 0.222}, 5e-4);
    ExpectNear(camera->U, {0.225, 0, -0.974}, 5e-4);
    ExpectNear(camera->V, {-0.144, 0.989, -0.033}, 5e-4);
    ExpectNear(camera->Horizontal, {1.189, 0, -5.154}, 5e-4);
    ExpectNear(camera->Vertical, {-0.509, 3.488, -0.118}, 5e-4);
    // This is Origin - Horizontal / 2 - Vertical / 2 - 10 * W. For x: 13 - 0.595 + 0.255 - 9.636 =
    // 3.024.
    ExpectNear(camera->LowerLeftCorner, {3.024, -1.226, 3.412}, 5e-4);
    EXPECT_EQ(camera->LensRadius, 0.05);
    EXPECT_EQ(camera->Origin, (Vec3{13, 2, 3}));
    // Right-handed: U x V = W.
    ExpectNear(calc::Cross(camera->U, camera->V), camera->W, 1e-12);
}

TEST(Camera, CentreRayFromLensCentrePointsAlongMinusW) {
    auto camera = RunCamera();
    // Disk draws 0.5, 0.5 give the lens point (0, 0, 0).
    calc::ScriptedDraws draws({0.5, 0.5});
    emitters::Ray ray = camera->GetRay(0.5, 0.5);
    EXPECT_EQ(ray.Origin, (Vec3{13, 2, 3}));
    ExpectNear(ray.Direction, camera->W.MulScalar(-10), 1e-9);
    ExpectNear(ray.Direction, {-9.636, -1.482, -2.224}, 5e-4);
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Camera, LensPointShiftsOriginAlongUAndV) {
    auto camera = RunCamera();
    // Draws 0.25, 0.75 give the disk point (0.5, -0.5).
    calc::ScriptedDraws draws({0.25, 0.75});
    emitters::Ray ray = camera->GetRay(0.5, 0.5);
    // The disk point is scaled by the lens radius 0.05, which gives 0.025 along U and -0.025 along
    // V.
    Vec3 offset = camera->U.MulScalar(0.025).Add(camera->V.MulScalar(-0.025));
    EXPECT_EQ(ray.Origin, camera->Origin.Add(offset));
    // Every lens point aims at the same point of the plane of focus.
    ExpectNear(ray.Origin.Add(ray.Direction), camera->Origin.Sub(camera->W.MulScalar(10)), 1e-9);
}

TEST(Camera, PinholeStillDrawsItsDiskSample) {
    auto camera = emitters::NewCamera({13, 2, 3}, {0, 0, 0}, {0, 1, 0}, 20, 1.5, 0, 10);
    // A lens of radius 0 scales any disk point to nothing, yet both draws must be used up, so that
    // the aperture does not shift the random sequence for whatever draws next.
    calc::ScriptedDraws draws({0.1, 0.3});
    emitters::Ray ray = camera->GetRay(0.2, 0.7);
    EXPECT_EQ(ray.Origin, camera->Origin);
    EXPECT_EQ(draws.Remaining(), 0u);
}

TEST(Camera, DegenerateCamerasAreZeroNotNaN) {
    auto same = emitters::NewCamera({1, 2, 3}, {1, 2, 3}, {0, 1, 0}, 20, 1.5, 0.1, 10);
    // Eye and target coincide, so the view vector has length 0 and dividing by it would give NaN.
    // NaN equals nothing, so these comparisons would catch it.
    EXPECT_EQ(same->W, Vec3{});
    EXPECT_EQ(same->U, Vec3{});
    EXPECT_EQ(same->V, Vec3{});
    EXPECT_EQ(same->Horizontal, Vec3{});
    EXPECT_EQ(same->Vertical, Vec3{});
    EXPECT_EQ(same->LowerLeftCorner, same->Origin);

    // Looking straight down with vUp along the view: U and V collapse to zero.
    auto down = emitters::NewCamera({0, 5, 0}, {0, 0, 0}, {0, 1, 0}, 20, 1.5, 0.1, 10);
    EXPECT_EQ(down->U, Vec3{});
    EXPECT_EQ(down->V, Vec3{});
    calc::ScriptedDraws draws({0.25, 0.75});
    // With U, V and the viewport edges all zero, neither the draws nor 0.9 and 0.1 matter: the ray
    // runs from (0, 5, 0) to (0, -5, 0).
    emitters::Ray ray = down->GetRay(0.9, 0.1);
    EXPECT_EQ(ray.Origin, down->Origin);
    EXPECT_EQ(ray.Origin.Add(ray.Direction), down->Origin.Sub(down->W.MulScalar(10)));
}

}  // namespace
