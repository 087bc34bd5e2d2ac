// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "objects/scene_decoder.h"
#include "objects/sphere.h"
#include "renderer/renderer.h"
#include "search/sphere_hierarchy.h"
#include "tests/support/scene_objects.h"

// Every compiled instruction set of the lane engine renders the frame of the scalar engine,
// byte for byte, on scenes that between them take every branch of the path: all three
// materials, glass with and without a colour (the colour must not tint it), fuzz 0 and above
// 1, zero, negative and huge radii, the camera inside a sphere, values that make NaN,
// duplicate spheres, a sphere without a material, and worlds large enough for the hierarchy,
// with hollow glass balls inside it. Scenes whose paths change material at almost every
// bounce, rendered over bands long enough that every lane takes many pixels, show a lane
// that picks up another material's draws, ray or attenuation.

namespace renderer {

// The test's listing names the target, and whether this processor can run it: otherwise the
// cases it skips would show as bytes of the record.
void PrintTo(const LaneTarget& target, std::ostream* out) {
    *out << target.Name << (target.Supported ? "" : ", which this processor does not run");
}

}  // namespace renderer

namespace {

std::string SphereJson(double x, double y, double z, double radius, const std::string& material) {
    std::ostringstream text;
    text.precision(17);
    text << R"({"Center": {"X": )" << x << R"(, "Y": )" << y << R"(, "Z": )" << z << R"(}, "Radius": )" << radius
         << R"(, "Material": )" << material << "}";
    return text.str();
}

std::string SceneJson(const std::vector<std::string>& spheres) {
    std::string text = R"({"Spheres": [)";
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        text += (i == 0 ? "" : ", ") + spheres[i];
    }
    return text + "]}";
}

const std::string whiteGlass = R"({"MaterialType": 2, "RefractiveIndex": 1.5, "Color": {"X": 1, "Y": 1, "Z": 1}})";
const std::string tintedGlass =
    R"({"MaterialType": 2, "RefractiveIndex": 1.5, "Color": {"X": 0.2, "Y": 0.9, "Z": 0.1}})";
const std::string plainGlass = R"({"MaterialType": 2, "RefractiveIndex": 1.3})";
const std::string brick = R"({"MaterialType": 0, "Color": {"X": 0.8, "Y": 0.3, "Z": 0.3}})";
const std::string mirror = R"({"MaterialType": 1, "Color": {"X": 0.8, "Y": 0.8, "Z": 0.9}, "Fuzz": 0})";
const std::string roughMetal = R"({"MaterialType": 1, "Color": {"X": 0.7, "Y": 0.6, "Z": 0.5}, "Fuzz": 1.5})";
const std::string unknownMaterial = R"({"MaterialType": 7})";

struct Scene {
    const char* Name;
    std::string Json;
};

// The hierarchy of a crowd: several nodes, with hollow glass balls boxed in it (a box built
// from the signed radius would be empty and lose them).
void ExpectHollowBallsInTheHierarchy(const search::SphereHierarchy& spheres) {
    ASSERT_TRUE(spheres.HasBoxes());
    EXPECT_GE(spheres.InnerNodeCount(), 2);
    std::vector<bool> direct(static_cast<std::size_t>(spheres.Size()));
    for (std::int64_t i : spheres.Direct()) {
        direct[static_cast<std::size_t>(i)] = true;
    }
    int boxedHollow = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        boxedHollow += spheres.Radius[i] < 0 && !direct[i];
    }
    EXPECT_GE(boxedHollow, 3);
}

// Of the camera's rays through the image, some take a NaN root from the sphere far above
// (sphere 1), which sends them through the list in order, and some do not: the lanes of one
// vector split between the two searches.
void ExpectRaysSplitByTheNaNRoot(const renderer::WorldAndCamera& world) {
    const emitters::Camera& camera = *world.Camera;
    const search::SphereHierarchy& spheres = *world.World->Hierarchy;
    ASSERT_TRUE(spheres.HasBoxes());
    ASSERT_NE(std::find(spheres.Direct().begin(), spheres.Direct().end(), 1), spheres.Direct().end());
    int nan = 0;
    int rays = 0;
    for (double u = 0.05; u < 1; u += 0.1) {
        for (double v = 0.05; v < 1; v += 0.1) {
            const calc::Vec3 direction = camera.LowerLeftCorner.Add(camera.Horizontal.MulScalar(u))
                                             .Add(camera.Vertical.MulScalar(v))
                                             .Sub(camera.Origin);
            double root = 0;
            bool hit = objects::SphereRoot({camera.Origin, direction},
                                           {spheres.CenterX[1], spheres.CenterY[1], spheres.CenterZ[1]},
                                           spheres.RadiusSquared[1], 0.001, 1e308, root);
            nan += hit && std::isnan(root);
            ++rays;
        }
    }
    EXPECT_GT(nan, 0);
    EXPECT_LT(nan, rays);
}

// Spheres of every material scattered over the ground, with duplicates and small hollow
// glass balls (radius r, then -0.9 r) mixed in; large enough for the hierarchy. `first` go
// before them, `middle` (when given) halfway down the list.
std::string Crowd(int count, std::vector<std::string> first = {}, const std::string& middle = "") {
    std::mt19937_64 random(11);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const std::string materials[] = {brick, mirror, roughMetal, tintedGlass, plainGlass};
    std::vector<std::string> spheres = std::move(first);
    for (const std::string& sphere : {SphereJson(0, 1, 0, 1, whiteGlass), SphereJson(0, 1, 0, -0.9, whiteGlass),
                                      SphereJson(-4, 1, 0, 1, brick), SphereJson(4, 1, 0, 1, mirror)}) {
        spheres.push_back(sphere);
    }
    while (static_cast<int>(spheres.size()) < count) {
        const double radius = uniform(0.1, 0.3);
        const double x = uniform(-6, 6);
        const double z = uniform(-6, 6);
        const std::string& material = materials[static_cast<std::size_t>(uniform(0, 5))];
        if (uniform(0, 1) < 0.1) {
            spheres.push_back(SphereJson(x, radius, z, radius, whiteGlass));
            spheres.push_back(SphereJson(x, radius, z, -0.9 * radius, whiteGlass));
            continue;
        }
        spheres.push_back(SphereJson(x, radius, z, radius, material));
        if (uniform(0, 1) < 0.1) {
            spheres.push_back(SphereJson(x, radius, z, radius, materials[static_cast<std::size_t>(uniform(0, 5))]));
        }
    }
    if (!middle.empty()) {
        spheres.insert(spheres.begin() + static_cast<std::ptrdiff_t>(spheres.size() / 2), middle);
    }
    return SceneJson(spheres);
}

// A mirror ball inside a glass shell, and one of glass inside a shell of rough metal, with
// diffuse, metal and glass balls all round: most paths meet another material at each bounce.
std::string Mixing() {
    std::vector<std::string> spheres = {
        SphereJson(0, 1.2, 0, 1.2, whiteGlass),    SphereJson(0, 1.2, 0, -1.1, whiteGlass),
        SphereJson(0, 1.2, 0, 0.7, mirror),        SphereJson(-2.6, 1, 0.5, 1, roughMetal),
        SphereJson(-2.6, 1, 0.5, 0.6, plainGlass), SphereJson(2.6, 1, -0.5, 1, brick)};
    for (int i = 0; i < 12; ++i) {
        const double x = -5 + 0.9 * i;
        const std::string& material = i % 3 == 0 ? brick : i % 3 == 1 ? mirror : plainGlass;
        spheres.push_back(SphereJson(x, 0.3, 2.2 - 0.35 * (i % 4), 0.3, material));
    }
    return SceneJson(spheres);
}

const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = {
        {"three", SceneJson({SphereJson(0, 1, 0, 1, whiteGlass), SphereJson(-4, 1, 0, 1, brick),
                             SphereJson(4, 1, 0, 1, roughMetal)})},
        // Glass in colour and without, a hollow glass ball, a perfect mirror, duplicates at
        // one place, a zero radius and a sphere of an unknown material.
        {"edges", SceneJson({SphereJson(0, 1, 0, 1, tintedGlass), SphereJson(0, 1, 0, -0.8, tintedGlass),
                             SphereJson(-2, 0.7, 1, 0.7, plainGlass), SphereJson(2, 1, -1, 1, mirror),
                             SphereJson(2, 1, -1, 1, brick), SphereJson(-1, 0.5, -2, 0.5, unknownMaterial),
                             SphereJson(1, 0.3, 1.5, 0, brick)})},
        // The camera sits inside a glass ball, which every ray leaves first.
        {"inside", SceneJson({SphereJson(13, 2, 3, 2, plainGlass), SphereJson(0, 1, 0, 1, brick),
                              SphereJson(3, 1, 0, 1, mirror)})},
        // Attenuations overflow to infinity, then meet a zero albedo: NaN colours. Negative
        // albedos make negative zeros; a huge radius squares to infinity; indices 0 and -1
        // give infinite and NaN refraction.
        {"overflow",
         SceneJson({SphereJson(0, 1, 0, 1, R"({"MaterialType": 0, "Color": {"X": 1e300, "Y": -0.5, "Z": 0.5}})"),
                    SphereJson(-1.2, 0.6, 1.4, 0.6, R"({"MaterialType": 0, "Color": {"X": 1e300, "Y": 0.5, "Z": 0}})"),
                    SphereJson(1.2, 0.6, -1.2, 0.6, R"({"MaterialType": 0, "Color": {"X": 0, "Y": -0.0, "Z": 0.5}})"),
                    SphereJson(0, 1, 0, 1e200, brick),
                    SphereJson(-3, 1, 1, 1, R"({"MaterialType": 2, "RefractiveIndex": 0})"),
                    SphereJson(3, 1, -1, 1, R"({"MaterialType": 2, "RefractiveIndex": -1})"),
                    SphereJson(2, 0.5, 2, 0, mirror)})},
        // Coordinates so large that the hit test's squares overflow: its root is NaN, which
        // every bound accepts, so the list takes the last sphere hit rather than the nearest.
        {"nan-root", SceneJson({SphereJson(1e300, 1e300, 1e300, 1e300, brick), SphereJson(0, 1, 0, 1, plainGlass),
                                SphereJson(-3, 1, 0, 1, mirror), SphereJson(3, 1, 0, 1, brick)})},
        {"mixing", Mixing()},
        {"crowd", Crowd(180)},
        // Large enough that each lane walks the hierarchy on its own.
        {"large-crowd", Crowd(2500)},
        // A sphere so far up that rays with any steepness square their way to a NaN root:
        // they search the crowd in list order, the flatter rays through the hierarchy.
        {"crowd-nan-root", Crowd(60, {SphereJson(0, 1e155, 0, 1, mirror)})},
        // The same sphere halfway down the list of a crowd that all lanes walk together.
        {"crowd-nan-root-middle", Crowd(180, {}, SphereJson(0, 1e155, 0, 1, mirror))},
    };
    return scenes;
}

bool AnyNaN(const std::vector<calc::Vec3>& frame) {
    for (const calc::Vec3& pixel : frame) {
        if (std::isnan(pixel.X) || std::isnan(pixel.Y) || std::isnan(pixel.Z)) {
            return true;
        }
    }
    return false;
}

void ExpectSameBytes(const std::vector<calc::Vec3>& lanes, const std::vector<calc::Vec3>& reference) {
    ASSERT_EQ(lanes.size(), reference.size());
    int differing = 0;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (std::memcmp(&lanes[i], &reference[i], sizeof(calc::Vec3)) != 0 && ++differing <= 3) {
            ADD_FAILURE() << "pixel " << i << ": " << lanes[i].String() << " against " << reference[i].String();
        }
    }
    EXPECT_EQ(differing, 0);
}

// The frame of `world` by the scalar engine, or by the lane engine of `target` when given.
std::vector<calc::Vec3> RenderFrame(renderer::RenderJob job, const testsupport::TestWorld& world,
                                    const renderer::LaneTarget* target) {
    job.Camera = world.Camera.get();
    job.World = world.World.get();
    job.MaxDepth = 50;
    job.ForTests = {.Engine = renderer::RenderEngine::Scalar, .ScalarWorld = world.ScalarWorld.get()};
    if (target != nullptr) {
        job.ForTests.Engine = renderer::RenderEngine::Lanes;
        job.ForTests.LaneCode = target->Function;
    }
    std::vector<calc::Vec3> frame(static_cast<std::size_t>(job.Width * job.Height));
    renderer::Render(job, frame);
    return frame;
}

testsupport::TestWorld SceneWorld(const Scene& scene) {
    json::JsonStream stream(scene.Json);
    objects::SphereValues spheres;
    EXPECT_FALSE(objects::DecodeSphereValues(stream, spheres));
    testsupport::TestWorld world =
        testsupport::CreateTestWorld(testsupport::SpheresOf(spheres), testsupport::WorldSearch::InOrderList);
    EXPECT_NE(world.World, nullptr);
    return world;
}

class LaneEngine : public ::testing::TestWithParam<renderer::LaneTarget> {};

TEST_P(LaneEngine, RendersTheScalarFrameByteForByte) {
    const renderer::LaneTarget& target = GetParam();
    if (!target.Supported) {
        GTEST_SKIP() << "this processor does not run " << target.Name;
    }
    const renderer::RenderJob job{.Width = 24,
                                  .Height = 16,
                                  .SamplesPerPixel = 5,
                                  .NumProcesses = 2,
                                  .NumThreads = 3,
                                  .ProcessorLimit = 2,
                                  .Seed = 2024};
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.Name);
        const testsupport::TestWorld world = SceneWorld(scene);
        ASSERT_NE(world.World, nullptr);
        const std::vector<calc::Vec3> reference = RenderFrame(job, world, nullptr);
        if (std::string(scene.Name) == "overflow") {
            EXPECT_TRUE(AnyNaN(reference)) << "the scene should make NaN pixels";
        }
        if (std::string(scene.Name) == "crowd") {
            ExpectHollowBallsInTheHierarchy(*world.World->Hierarchy);
            EXPECT_LE(world.World->Size(), search::laneSearchTogetherLargest);
        }
        if (std::string(scene.Name) == "large-crowd") {
            ExpectHollowBallsInTheHierarchy(*world.World->Hierarchy);
            EXPECT_GT(world.World->Size(), search::laneSearchTogetherLargest);
        }
        if (std::string(scene.Name) == "crowd-nan-root") {
            ExpectRaysSplitByTheNaNRoot(world);
        }
        ExpectSameBytes(RenderFrame(job, world, &target), reference);
    }
}

// One band for the whole frame on one thread: each lane traces many pixels one after another,
// restarting its path wherever the others stand.
TEST_P(LaneEngine, RendersOneLongBandByteForByte) {
    const renderer::LaneTarget& target = GetParam();
    if (!target.Supported) {
        GTEST_SKIP() << "this processor does not run " << target.Name;
    }
    const renderer::RenderJob job{.Width = 60, .Height = 40, .SamplesPerPixel = 3, .Seed = 77};
    for (const Scene& scene : Scenes()) {
        const std::string name = scene.Name;
        if (name != "mixing" && name != "edges" && name != "crowd") {
            continue;
        }
        SCOPED_TRACE(name);
        const testsupport::TestWorld world = SceneWorld(scene);
        ASSERT_NE(world.World, nullptr);
        ExpectSameBytes(RenderFrame(job, world, &target), RenderFrame(job, world, nullptr));
    }
}

INSTANTIATE_TEST_SUITE_P(CompiledTargets, LaneEngine, ::testing::ValuesIn(renderer::LaneTargets()),
                         [](const ::testing::TestParamInfo<renderer::LaneTarget>& info) {
    return std::string(info.param.Name);
});

}  // namespace
