// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "canvas/hitlist.h"
#include "material/material.h"
#include "objects/sphere.h"
#include "renderer/renderer.h"
#include "search/sphere_hierarchy.h"
#include "tests/support/scene_doubles.h"
#include "tests/support/scene_objects.h"

namespace {

using calc::Vec3;

// The reference points into an object the world owns, so it is good only while that list keeps the
// object. An index past the end throws from at() instead of reading beyond the list.
const objects::Sphere& SphereAt(const canvas::HitList& world, std::size_t index) {
    auto sphere = dynamic_cast<const objects::Sphere*>(world.List.at(index).get());
    EXPECT_NE(sphere, nullptr) << "object " << index << " is not a sphere";
    return *sphere;
}

// The ground first, then one new sphere per scene sphere, sharing its material.
void ExpectGroundThenScene(const canvas::HitList& world, const testsupport::ObjectScene& scene) {
    // Fatal, because the loop below reads world objects up to index scene.Spheres.size(). A failed
    // ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(world.List.size(), scene.Spheres.size() + 1);

    const objects::Sphere& ground = SphereAt(world, 0);
    // The parentheses around Vec3 are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(ground.Center, (Vec3{0, -1000, 0}));
    EXPECT_EQ(ground.Radius, 1000);
    // The cast gives null for a missing material as well as for one of another type, so the ASSERT
    // must come before Albedo is read.
    auto groundMaterial = dynamic_cast<const material::Lambertian*>(ground.Material.get());
    ASSERT_NE(groundMaterial, nullptr);
    EXPECT_EQ(groundMaterial->Albedo, (Vec3{0.5, 0.5, 0.5}));

    for (std::size_t i = 0; i < scene.Spheres.size(); ++i) {
        SCOPED_TRACE(i);
        // The ground takes index 0, which shifts the scene by one: scene sphere 0 is world object
        // 1.
        const objects::Sphere& sphere = SphereAt(world, i + 1);
        // Addresses are compared here and for the material below, with opposite expectations: the
        // sphere must be a different object, the material the very same one. An equal copy of the
        // material would fail, while a null material matches null.
        EXPECT_NE(&sphere, &scene.Spheres[i]);
        EXPECT_EQ(sphere.Center, scene.Spheres[i].Center);
        EXPECT_EQ(sphere.Radius, scene.Spheres[i].Radius);
        EXPECT_EQ(sphere.Material.get(), scene.Spheres[i].Material.get());
    }
}

TEST(CreateWorld, GroundFirstThenSceneSpheresSharingTheirMaterials) {
    auto shared = material::NewMetal({0.7, 0.6, 0.5}, 0);
    testsupport::ObjectScene scene;
    // The radii of the four spheres cover positive, negative and zero, and each must arrive with
    // its sign and value unchanged.
    scene.Spheres.emplace_back(Vec3{0, 1, 0}, 1.0, shared);
    scene.Spheres.emplace_back(Vec3{4, 1, 0}, -0.5, material::NewDielectric(1.5));
    scene.Spheres.emplace_back(Vec3{-4, 1, 0}, 0.0, shared);
    // A sphere of an unknown material type passes into the world as it is.
    scene.Spheres.emplace_back(Vec3{0, 1, 4}, 1.0, nullptr);

    testsupport::TestWorld plain = testsupport::CreateTestWorld(scene, testsupport::WorldSearch::InOrderList);
    auto list = std::dynamic_pointer_cast<const canvas::HitList>(plain.ScalarWorld);
    ASSERT_NE(list, nullptr);
    ExpectGroundThenScene(*list, scene);

    // By default the world searches the hierarchy of the same spheres, in the same order.
    testsupport::TestWorld fast = testsupport::CreateTestWorld(scene);
    // The cast doubles as the check on the kind of search: it gives null if the default world were
    // the in-order list.
    auto world = std::dynamic_pointer_cast<const search::SphereWorld>(fast.ScalarWorld);
    ASSERT_NE(world, nullptr);
    const search::SphereHierarchy& spheres = world->Hierarchy();
    // Four scene spheres and the ground make 5. The sizes must agree before the loop indexes the
    // hierarchy's arrays by list position.
    ASSERT_EQ(spheres.Size(), static_cast<std::int64_t>(list->List.size()));
    for (std::size_t i = 0; i < list->List.size(); ++i) {
        const objects::Sphere& sphere = SphereAt(*list, i);
        EXPECT_EQ((Vec3{spheres.CenterX[i], spheres.CenterY[i], spheres.CenterZ[i]}), sphere.Center);
        EXPECT_EQ(spheres.Radius[i], sphere.Radius);
    }
}

// The run's world of a decoded scene: every value of the ground, then every value of the
// scene's spheres in file order, each kept with its own sphere.
TEST(CreateWorld, TheRunsWorldHoldsTheGroundThenTheSceneValues) {
    objects::SceneConfig sceneConfig;
    sceneConfig.Spheres.AddMetal({1, 2, 3}, 0.5, {0.7, 0.6, 0.5}, 0.25);
    sceneConfig.Spheres.AddDielectric({-1, 0, 4}, -0.75, 1.5);
    sceneConfig.Spheres.AddAbsorbing({0, 9, 0}, 2);
    // The config is given up here, so the expectations below are literals and nothing is read back
    // from it.
    const renderer::WorldAndCamera created = renderer::CreateWorld(std::move(sceneConfig));
    ASSERT_NE(created.World, nullptr);
    const search::SphereHierarchy& spheres = *created.World->Hierarchy;
    const objects::MaterialValues& materials = created.World->Materials;

    // One row per sphere. Values that a kind is not given still have a fixed content: fuzz and
    // refractive index are 0, a dielectric's albedo is (1, 1, 1) and an absorbing sphere's is (0,
    // 0, 0).
    struct Expected {
        Vec3 Center;
        double Radius;
        double Kind;
        Vec3 Albedo;
        double Fuzz;
        double RefIdx;
    };
    const std::vector<Expected> expected{
        {{0, -1000, 0}, 1000, objects::lambertianKind, {0.5, 0.5, 0.5}, 0, 0},
        {{1, 2, 3}, 0.5, objects::metalKind, {0.7, 0.6, 0.5}, 0.25, 0},
        {{-1, 0, 4}, -0.75, objects::dielectricKind, {1, 1, 1}, 0, 1.5},
        {{0, 9, 0}, 2, objects::absorbingKind, {0, 0, 0}, 0, 0},
    };
    ASSERT_EQ(spheres.Size(), static_cast<std::int64_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((Vec3{spheres.CenterX[i], spheres.CenterY[i], spheres.CenterZ[i]}), expected[i].Center);
        EXPECT_EQ(spheres.Radius[i], expected[i].Radius);
        EXPECT_EQ(materials.Kind[i], expected[i].Kind);
        EXPECT_EQ((Vec3{materials.AlbedoX[i], materials.AlbedoY[i], materials.AlbedoZ[i]}), expected[i].Albedo);
        EXPECT_EQ(materials.Fuzz[i], expected[i].Fuzz);
        EXPECT_EQ(materials.RefIdx[i], expected[i].RefIdx);
    }
}

// The lane engine and the scalar world search one hierarchy, built once; a scene the lanes
// cannot take (a material of a kind they do not know) has no lane world.
TEST(CreateWorld, BothEnginesShareOneHierarchy) {
    testsupport::ObjectScene lanesScene;
    lanesScene.Spheres.emplace_back(Vec3{0, 1, 0}, 1.0, material::NewMetal({0.7, 0.6, 0.5}, 0));
    testsupport::TestWorld forLanes = testsupport::CreateTestWorld(lanesScene);
    ASSERT_NE(forLanes.World, nullptr);
    auto world = std::dynamic_pointer_cast<const search::SphereWorld>(forLanes.ScalarWorld);
    ASSERT_NE(world, nullptr);
    // Compares addresses, so a second hierarchy built from the same spheres would fail even with
    // equal values.
    EXPECT_EQ(&world->Hierarchy(), forLanes.World->Hierarchy.get());

    // Starts from the scene that just got a lane world, so the one added sphere alone accounts for
    // the difference: a single such material leaves the whole scene without lanes.
    testsupport::ObjectScene scalarScene = lanesScene;
    scalarScene.Spheres.emplace_back(Vec3{0, 1, 4}, 1.0, std::make_shared<testsupport::InertMaterial>());
    testsupport::TestWorld forScalar = testsupport::CreateTestWorld(scalarScene);
    EXPECT_EQ(forScalar.World, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<const search::SphereWorld>(forScalar.ScalarWorld), nullptr);
}

TEST(CreateWorld, GroundTopIsTheOrigin) {
    testsupport::TestWorld created = testsupport::CreateTestWorld({});
    common::HitRecord rec;
    // With the centre at y = -1000 and radius 1000 the top is at y = 0. The ray starts at y = 1
    // and falls one unit per t, so it enters at t = 1 and would leave at t = 2001; the nearer root
    // is expected. It comes from outside, hence the upward normal and the front face.
    ASSERT_TRUE(created.ScalarWorld->Hit(emitters::NewRay({0, 1, 0}, {0, -1, 0}), 0.001,
                                         std::numeric_limits<double>::max(), rec));
    EXPECT_EQ(rec.T, 1);
    EXPECT_EQ(rec.HitPoint, (Vec3{0, 0, 0}));
    EXPECT_EQ(rec.Normal, (Vec3{0, 1, 0}));
    EXPECT_TRUE(rec.FrontFace);
    EXPECT_NE(rec.Material, nullptr);
}

TEST(CreateWorld, EmptySceneShowsTheSkyAboveTheGround) {
    testsupport::TestWorld created = testsupport::CreateTestWorld({});
    // Going up from y = 1, the line meets the ground only at t = -1 and t = -2001, both behind the
    // origin, so the ray hits nothing and takes the sky's colour.
    EXPECT_EQ(renderer::RayColor(emitters::NewRay({0, 1, 0}, {0, 1, 0}), *created.ScalarWorld, 50),
              (Vec3{0.5, 0.7, 1.0}));
}

TEST(CreateWorld, CameraIsFixedWhateverTheScene) {
    // The camera's own values are pinned by its tests; here only its arguments matter.
    auto expected = emitters::NewCamera({13, 2, 3}, {0, 0, 0}, {0, 1, 0}, 20, 1.5, 0.1, 10);
    testsupport::ObjectScene scene;
    scene.Spheres.emplace_back(Vec3{0, 1, 0}, 1.0, material::NewLambertian({1, 0, 0}));
    // Runs once with no spheres and once with one; both must give the same camera.
    for (const testsupport::ObjectScene& config : {testsupport::ObjectScene{}, scene}) {
        testsupport::TestWorld created = testsupport::CreateTestWorld(config);
        ASSERT_NE(created.Camera, nullptr);
        // Dereferenced to compare the cameras' values, since the two pointers come from separate
        // calls.
        EXPECT_EQ(*created.Camera, *expected);
    }
}

}  // namespace
