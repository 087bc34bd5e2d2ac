#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "calc/vec3.h"
#include "canvas/intersectable.h"
#include "emitters/camera.h"
#include "objects/scene_config.h"

namespace renderer {

// The colour one ray brings back: followed for at most maxDepth intersection tests.
calc::Vec3 RayColor(const emitters::Ray& r, const canvas::Intersectable& world, std::int64_t maxDepth);

struct WorldAndCamera {
    std::shared_ptr<const canvas::Intersectable> World;
    std::shared_ptr<const emitters::Camera> Camera;
};

// How the world searches its spheres. Both report the same hits, bit for bit; the in-order
// list is the straightforward reference that tests and benchmarks measure the other against.
enum class WorldSearch { SphereSet, InOrderList };

// The ground sphere, then the scene's spheres in file order, and the fixed camera.
WorldAndCamera CreateWorld(const objects::SceneConfig& sceneConfig, WorldSearch search = WorldSearch::SphereSet);

// Fills frameBuffer (width * height entries, row 0 at the bottom) with the mean of
// samplesPerPixel samples per pixel, over numProcesses bands of numThreads bands each, and
// returns once every pixel is written. A count of 0 counts as 1; a negative count starts
// no task at its level, leaving the buffer as it was. At most ProcessorLimit() bands are
// rendered at once. When given, rowsDone is raised by one for each finished row.
void Render(std::span<calc::Vec3> frameBuffer, std::int64_t width, std::int64_t height, emitters::Camera camera,
            const canvas::Intersectable& world, std::int64_t samplesPerPixel, std::int64_t maxDepth,
            std::int64_t numProcesses, std::int64_t numThreads, std::atomic<std::int64_t>* rowsDone = nullptr);

// Render over a chosen list of rows of the width x height image: rowBuffer holds the listed
// rows one after another (entry i * width + x is pixel x of row rows[i]) and nothing else.
// The bands split the list as Render splits the frame, and each pixel is sampled exactly
// where Render would sample it. Render is this over all rows in order.
void RenderRowList(std::span<calc::Vec3> rowBuffer, std::span<const std::int64_t> rows, std::int64_t width,
                   std::int64_t height, emitters::Camera camera, const canvas::Intersectable& world,
                   std::int64_t samplesPerPixel, std::int64_t maxDepth, std::int64_t numProcesses,
                   std::int64_t numThreads, std::atomic<std::int64_t>* rowsDone = nullptr);

// Process-wide limit on how many render tasks execute at once; a limit below 1 leaves it
// unchanged. Until set, it is the number of processors available.
void SetProcessorLimit(std::int64_t limit);
std::int64_t ProcessorLimit();

}  // namespace renderer
