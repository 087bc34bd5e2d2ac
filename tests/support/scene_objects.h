// SPDX-License-Identifier: Apache-2.0
#pragma once

// Spheres as objects, each with its material object, and the worlds made of them: what tests
// and benchmarks build scenes from and measure the run's own world against. A run makes none
// of these: it decodes a file into an objects::SceneConfig of sphere values and builds the
// lane engine's world of them (renderer::CreateWorld).

#include <memory>
#include <vector>

#include "calc/vec3.h"
#include "canvas/intersectable.h"
#include "common/material.h"
#include "objects/scene_config.h"
#include "objects/sphere.h"
#include "renderer/renderer.h"

namespace testsupport {

// A scene's spheres in file order, an object each.
struct ObjectScene {
    std::vector<objects::Sphere> Spheres;
};

// The values of every sphere of `scene`; false when a material is of a kind other than the three
// (or none), which values cannot give: such a sphere's material values are those of none.
bool ValuesOf(const ObjectScene& scene, objects::SphereValues& values);

// The material object that the values of a material give (null for no material).
std::shared_ptr<const common::Material> NewMaterial(double kind, calc::Vec3 albedo, double fuzz, double refIdx);

// A sphere object for each sphere of `values`, in order, with a material object each.
ObjectScene SpheresOf(const objects::SphereValues& values);

// How the scalar world searches its spheres. Both report the same hits, bit for bit: the
// hierarchy, which the lane engine searches too, and the in-order list of one object per
// sphere, the straightforward reference that tests and benchmarks measure it against.
enum class WorldSearch { Hierarchy, InOrderList };

// The world of a run and its camera, with a scalar world beside them for the scalar engine
// (renderer::EngineChoice).
struct TestWorld : renderer::WorldAndCamera {
    std::shared_ptr<const canvas::Intersectable> ScalarWorld;
};

// The world of a run (renderer::CreateWorld) of the spheres of `scene`, with a scalar world
// beside it that searches them as `search` says, each sharing its material object with the
// scene's sphere. World is null when a material is none of the three.
TestWorld CreateTestWorld(const ObjectScene& scene, WorldSearch search = WorldSearch::Hierarchy);

// The scalar engine's world for one made for the lane engine alone: the same hierarchy, with a
// material object made for each sphere from its values. For what must render a lane world
// with the scalar engine too, such as the tests that hold the engines to the same image.
std::shared_ptr<const canvas::Intersectable> ScalarWorldOf(const renderer::LaneWorld& lanes);

}  // namespace testsupport
