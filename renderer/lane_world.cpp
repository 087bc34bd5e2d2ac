// SPDX-License-Identifier: Apache-2.0
#include "renderer/lane_world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "material/material.h"

namespace renderer {

namespace {

// Worlds this small are searched fastest by testing every sphere.
constexpr std::int64_t directOnlyCount = 16;
// A sphere this many times larger than the median is tested directly: its box would
// swallow those of its neighbours.
constexpr double largeRadiusFactor = 4;
// Spheres per leaf of the hierarchy.
constexpr std::size_t leafSize = 8;

double MaxAbs(double x, double y, double z) { return std::max({std::fabs(x), std::fabs(y), std::fabs(z)}); }

double Coordinate(const LaneWorld& world, std::int64_t index, int axis) {
    const auto at = static_cast<std::size_t>(index);
    return axis == 0 ? world.CenterX[at] : (axis == 1 ? world.CenterY[at] : world.CenterZ[at]);
}

// Appends the subtree over `items` to the hierarchy, halving along the longest extent of
// the centres down to leaves of at most leafSize spheres.
void BuildNode(LaneWorld& world, std::span<std::int64_t> items) {
    const auto id = world.Nodes.size();
    world.Nodes.emplace_back();
    LaneWorld::Node node;
    double low[3];
    double high[3];
    for (int axis = 0; axis < 3; ++axis) {
        node.Min[axis] = low[axis] = std::numeric_limits<double>::infinity();
        node.Max[axis] = high[axis] = -std::numeric_limits<double>::infinity();
        for (std::int64_t index : items) {
            const double center = Coordinate(world, index, axis);
            const double radius = std::fabs(world.Radius[static_cast<std::size_t>(index)]);
            node.Min[axis] = std::min(node.Min[axis], center - radius);
            node.Max[axis] = std::max(node.Max[axis], center + radius);
            low[axis] = std::min(low[axis], center);
            high[axis] = std::max(high[axis], center);
        }
    }
    if (items.size() <= leafSize) {
        // List order within the leaf, so that ties go the list's way in fewer comparisons.
        std::sort(items.begin(), items.end());
        node.First = static_cast<std::int32_t>(world.LeafIndex.size());
        node.Count = static_cast<std::int32_t>(items.size());
        for (std::int64_t index : items) {
            const auto at = static_cast<std::size_t>(index);
            world.LeafCenterX.push_back(world.CenterX[at]);
            world.LeafCenterY.push_back(world.CenterY[at]);
            world.LeafCenterZ.push_back(world.CenterZ[at]);
            world.LeafRadiusSquared.push_back(world.RadiusSquared[at]);
            world.LeafIndex.push_back(index);
        }
        world.Nodes[id] = node;
        return;
    }
    int axis = 0;
    for (int other = 1; other < 3; ++other) {
        if (high[other] - low[other] > high[axis] - low[axis]) {
            axis = other;
        }
    }
    const auto middle = static_cast<std::ptrdiff_t>(items.size() / 2);
    std::nth_element(items.begin(), items.begin() + middle, items.end(), [&](std::int64_t x, std::int64_t y) {
        const double cx = Coordinate(world, x, axis);
        const double cy = Coordinate(world, y, axis);
        return cx < cy || (cx == cy && x < y);
    });
    node.Axis = axis;
    BuildNode(world, items.first(static_cast<std::size_t>(middle)));
    node.Second = static_cast<std::int32_t>(world.Nodes.size());
    BuildNode(world, items.subspan(static_cast<std::size_t>(middle)));
    world.Nodes[id] = node;
}

// Splits the spheres into those tested directly and those boxed, and builds the hierarchy.
void BuildHierarchy(LaneWorld& world) {
    const std::int64_t size = world.Size();
    if (size <= directOnlyCount) {
        return;
    }
    // NaN radii stay out of the median, which must be sorted for.
    std::vector<double> radii;
    for (double radius : world.Radius) {
        if (!std::isnan(radius)) {
            radii.push_back(std::fabs(radius));
        }
    }
    double medianRadius = 0;
    if (!radii.empty()) {
        auto middle = radii.begin() + static_cast<std::ptrdiff_t>(radii.size() / 2);
        std::nth_element(radii.begin(), middle, radii.end());
        medianRadius = *middle;
    }
    std::vector<std::int64_t> boxed;
    for (std::int64_t i = 0; i < size; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const double radius = std::fabs(world.Radius[at]);
        const double reach = MaxAbs(world.CenterX[at], world.CenterY[at], world.CenterZ[at]) + radius;
        // Written so that NaN takes the direct way.
        const bool bounded = reach <= laneLargestCoordinate;
        const bool large = !(radius <= largeRadiusFactor * medianRadius);
        if (bounded && !large) {
            boxed.push_back(i);
            world.Extent = std::max(world.Extent, reach);
        } else {
            world.Direct.push_back(i);
        }
    }
    if (boxed.empty()) {
        world.Direct.clear();
        return;
    }
    BuildNode(world, boxed);
}

}  // namespace

std::shared_ptr<const LaneWorld> NewLaneWorld(std::span<const std::shared_ptr<const objects::Sphere>> spheres) {
    auto world = std::make_shared<LaneWorld>();
    for (const auto& sphere : spheres) {
        double kind = absorbingKind;
        calc::Vec3 albedo;
        double fuzz = 0;
        double refIdx = 0;
        const common::Material* material = sphere->Material.get();
        if (auto lambertian = dynamic_cast<const material::Lambertian*>(material)) {
            kind = lambertianKind;
            albedo = lambertian->Albedo;
        } else if (auto metal = dynamic_cast<const material::Metal*>(material)) {
            kind = metalKind;
            albedo = metal->Albedo;
            fuzz = metal->Fuzz;
        } else if (auto dielectric = dynamic_cast<const material::Dielectric*>(material)) {
            kind = dielectricKind;
            albedo = {1, 1, 1};
            refIdx = dielectric->RefIdx;
        } else if (material != nullptr) {
            return nullptr;
        }
        world->CenterX.push_back(sphere->Center.X);
        world->CenterY.push_back(sphere->Center.Y);
        world->CenterZ.push_back(sphere->Center.Z);
        world->Radius.push_back(sphere->Radius);
        world->RadiusSquared.push_back(sphere->Radius * sphere->Radius);
        world->Kind.push_back(kind);
        world->AlbedoX.push_back(albedo.X);
        world->AlbedoY.push_back(albedo.Y);
        world->AlbedoZ.push_back(albedo.Z);
        world->Fuzz.push_back(fuzz);
        world->RefIdx.push_back(refIdx);
    }
    BuildHierarchy(*world);
    return world;
}

}  // namespace renderer
