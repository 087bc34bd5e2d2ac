// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "calc/random.h"
#include "material/material.h"
#include "renderer/renderer.h"
#include "tests/support/same_bits.h"
#include "tests/support/scene_objects.h"

namespace {

using calc::Vec3;
using testsupport::SameBits;

// Spheres of all three materials scattered over the ground, with the awkward ones mixed in:
// duplicates with another material (ties), hollow glass (a negative radius inside a
// positive one), zero radii, whose normals are infinite or NaN, and one large body.
testsupport::ObjectScene ClutteredScene(int count, std::uint64_t seed) {
    // Both lambdas draw from this one generator, so adding or moving a draw changes all spheres
    // after it.
    std::mt19937_64 random(seed);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto material = [&]() -> std::shared_ptr<const common::Material> {
        // Half the draws give a diffuse material, three in ten metal and the rest glass; 0.65, for
        // example, gives metal.
        double kind = uniform(0, 1);
        if (kind < 0.5) {
            return material::NewLambertian({uniform(0, 1), uniform(0, 1), uniform(0, 1)});
        }
        if (kind < 0.8) {
            return material::NewMetal({uniform(0.5, 1), uniform(0.5, 1), uniform(0.5, 1)}, uniform(0, 0.6));
        }
        return material::NewDielectric(1.5);
    };
    testsupport::ObjectScene scene;
    scene.Spheres.emplace_back(Vec3{0, 1, 0}, 1.0, material::NewDielectric(1.5));
    // Same centre as the sphere before it, which leaves a glass wall 0.1 thick.
    scene.Spheres.emplace_back(Vec3{0, 1, 0}, -0.9, material::NewDielectric(1.5));
    scene.Spheres.emplace_back(Vec3{-4, 1, 0}, 1.0, material::NewLambertian({0.4, 0.2, 0.1}));
    scene.Spheres.emplace_back(Vec3{4, 1, 0}, 1.0, material::NewMetal({0.7, 0.6, 0.5}, 0));
    // The four spheres above count towards the total, so a count of 4 skips this loop.
    while (static_cast<int>(scene.Spheres.size()) < count) {
        double kind = uniform(0, 1);
        if (kind < 0.1) {
            // Taken by value, because emplace_back may move the vector's storage and leave a
            // reference dangling. The index truncates: 0.99 * 4 gives 3.
            objects::Sphere copy = scene.Spheres[static_cast<std::size_t>(uniform(0, 1) * scene.Spheres.size())];
            scene.Spheres.emplace_back(copy.Center, copy.Radius, material());
        } else if (kind < 0.15) {
            scene.Spheres.emplace_back(Vec3{uniform(-11, 11), 0.2, uniform(-11, 11)}, 0.0, material());
        } else if (kind < 0.16) {
            // About one draw in a hundred lands here, so how many such bodies a scene holds
            // depends on the seed.
            scene.Spheres.emplace_back(Vec3{uniform(-30, 30), 30, -60}, 25.0, material());
        } else {
            double radius = uniform(0.1, 0.3);
            // Centre height equals radius, so the sphere rests on y = 0.
            scene.Spheres.emplace_back(Vec3{uniform(-11, 11), radius, uniform(-11, 11)}, radius, material());
        }
    }
    return scene;
}

// Whole paths, from the camera's lens through every bounce, given the same draws: the same
// colour to the bit, and the same number of draws taken.
TEST(WorldSearch, HierarchyAndInOrderListTraceTheSamePaths) {
    struct Case {
        int spheres;
        int paths;
    };
    for (Case c : {Case{4, 40000}, Case{150, 20000}}) {
        SCOPED_TRACE(c.spheres);
        testsupport::ObjectScene scene = ClutteredScene(c.spheres, 7 + static_cast<std::uint64_t>(c.spheres));
        // Both worlds are built from the same scene object, so only the search differs between
        // them.
        testsupport::TestWorld fast = testsupport::CreateTestWorld(scene);
        testsupport::TestWorld plain = testsupport::CreateTestWorld(scene, testsupport::WorldSearch::InOrderList);
        int mismatches = 0;
        for (int path = 0; path < c.paths; ++path) {
            auto trace = [&](const canvas::Intersectable& world, double& nextDraw) {
                // Restarting the stream before the first draw gives both worlds the same random
                // numbers for this path.
                calc::StartPixelStream(7, path);
                double u = calc::RandomDouble();
                double v = calc::RandomDouble();
                // The camera of the fast world serves both traces, so they start from the same
                // ray.
                Vec3 color = renderer::RayColor(fast.Camera->GetRay(u, v), world, 50);
                // One draw past the end of the path shows where the stream stands: a trace that
                // used an extra draw would very likely read another value here, even if its colour
                // agreed.
                nextDraw = calc::RandomDouble();
                return color;
            };
            double fastNext;
            double plainNext;
            Vec3 fastColor = trace(*fast.ScalarWorld, fastNext);
            Vec3 plainColor = trace(*plain.ScalarWorld, plainNext);
            // Colours are compared by their bits because == would call two equal NaNs different
            // and let 0 pass for -0.
            if (!SameBits(fastColor, plainColor) || fastNext != plainNext) {
                // Each mismatch is counted but only the first five are printed; the check after
                // the loop reports the total.
                if (++mismatches <= 5) {
                    ADD_FAILURE() << "path " << path << ": " << fastColor.String() << " against "
                                  << plainColor.String();
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
