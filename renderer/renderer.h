// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "calc/vec3.h"
#include "canvas/intersectable.h"
#include "emitters/camera.h"
#include "objects/scene_config.h"
#include "renderer/lane_world.h"
#include "simd/variant.h"

namespace renderer {

// The colour one ray brings back: followed for at most maxDepth intersection tests.
calc::Vec3 RayColor(const emitters::Ray& r, const canvas::Intersectable& world, std::int64_t maxDepth);

// What a run renders: the world and the camera it is seen through.
struct WorldAndCamera {
    std::shared_ptr<const LaneWorld> World;
    std::shared_ptr<const emitters::Camera> Camera;
};

// The world of a run: the ground sphere, then the scene's spheres in file order, and the fixed
// camera. The scene's values become the world's arrays and its hierarchy as they are, and no
// object is made per sphere, so a million spheres take little more than their values. The
// hierarchy of a large world is built on up to `buildThreads` threads.
WorldAndCamera CreateWorld(objects::SceneConfig sceneConfig, std::int64_t buildThreads = 1);

// The fixed camera that every scene is seen through, alone: for tools that ask what it sees
// without building a world.
std::shared_ptr<const emitters::Camera> SceneCamera();

struct Frame;
struct Band;
// The work of one thread-level task: every pixel of its band of rows, each written once.
using BandRenderer = void (*)(const Frame& frame, Band rows);

// One compiled instruction set of the lane engine: its Lanes are the paths one thread traces
// side by side.
using LaneTarget = simd::Variant<BandRenderer>;

// Every instruction set the lane engine was compiled for, widest first; they all render
// the same bits.
std::vector<LaneTarget> LaneTargets();

// How a thread-level task traces its pixels. Both engines give the same image, bit for bit.
enum class RenderEngine {
    // Several paths side by side in the lanes of the widest vectors the processor has: what
    // every run renders with. Needs the job's World; without it the scalar engine renders.
    Lanes,
    // One path at a time through a scalar world, RayColor and the materials: the reference.
    Scalar,
};

// For tests and benchmarks alone, which hold the engines to the same image, time one of them,
// or render worlds of their own materials: a run leaves all of it as it is.
struct EngineChoice {
    RenderEngine Engine = RenderEngine::Lanes;
    // What the scalar engine searches: the same spheres as the job's World, in the same order.
    // Needed wherever the scalar engine takes a sample: with Engine Scalar, without a World,
    // and with MaxDepth below 1, which the lanes leave to it. A run needs none.
    const canvas::Intersectable* ScalarWorld = nullptr;
    // The lane engine's instruction set; null picks the widest the processor supports.
    BandRenderer LaneCode = nullptr;
    // What each listed row costs, when the caller knows it: one entry per row, in list order,
    // in any unit, for an order of the bands that a test sets or a benchmark holds still.
    // Empty has the render predict it by tracing a few paths of every row, as a run does.
    std::span<const std::int64_t> RowCosts{};
};

// A point of a render's predicted schedule: by the share Time of the render's time (0 to 1),
// the cost Done of its rows is finished.
struct SchedulePoint {
    double Done;
    double Time;
};

// The predicted cost of a render's rows, in units of its own, for telling how much of the
// work is done: Total is set once, when the rows have been predicted and before the first
// starts; Done rises by each row's cost as the row is finished.
struct RenderCost {
    std::atomic<std::int64_t> Total{0};
    std::atomic<std::int64_t> Done{0};
    // How the cost is done over time when the workers take the bands in their order, from
    // (0, 0) to (Total, 1): written once before Total is set, and to be read only once Total
    // is seen above 0.
    std::vector<SchedulePoint> Schedule;
};

// The schedule of bands of the given costs, taken in this order by `workers` workers, each
// the next band as soon as it is free: the cost done at every time a band starts or ends.
// While all workers are busy the cost grows `workers` times as fast as the time; towards the
// end, with fewer bands left than workers, more slowly.
std::vector<SchedulePoint> PredictedSchedule(std::span<const std::int64_t> bandCosts, std::int64_t workers);

// The share of the render's time by which `done` of its cost is finished, by its predicted
// schedule; the share of the cost itself when it has none. For a time left that foresees the
// end of a render, when processors run out of bands one by one.
double ScheduledShare(const RenderCost& cost, std::int64_t done);

// One render: the picture, the world it shows and how the work is shared out. Counts of
// tasks below 1 are explained at Render.
struct RenderJob {
    const emitters::Camera* Camera = nullptr;
    // The world the lane engine traces.
    const LaneWorld* World = nullptr;
    std::int64_t Width = 0;  // the whole image's size in pixels, also when only some rows are rendered
    std::int64_t Height = 0;
    std::int64_t SamplesPerPixel = 1;
    std::int64_t MaxDepth = 1;                      // intersection tests per path at most
    std::int64_t NumProcesses = 1;                  // process-level tasks, each a band of the rows
    std::int64_t NumThreads = 1;                    // thread-level tasks splitting each process-level band
    std::int64_t ProcessorLimit = 1;                // thread-level tasks rendering at once at most; below 1 counts as 1
    std::atomic<std::int64_t>* RowsDone = nullptr;  // when given, raised by one for each finished row
    RenderCost* Cost = nullptr;                     // when given, the predicted cost, total and done
    // Every pixel draws from its own stream, derived from this seed and the pixel's position
    // in the image, so the image depends on the seed, the scene and the size alone. The
    // driver draws a fresh seed at every run.
    std::uint64_t Seed = 0;
    EngineChoice ForTests{};  // a run leaves it as it is
};

// Fills frameBuffer (Width * Height entries, row 0 at the bottom) with the mean of
// SamplesPerPixel samples per pixel, over NumProcesses bands of NumThreads bands each, and
// returns once every pixel is written. A count of 0 counts as 1; a negative count starts
// no task at its level, leaving the buffer as it was. The bands are fixed by the counts
// alone; the processors take them dearest first, by the rows' cost. What stops a task
// (memory running out) is thrown here, once every task that started has ended; a thread
// that cannot start leaves its bands to the others, the calling thread among them.
void Render(const RenderJob& job, std::span<calc::Vec3> frameBuffer);

// What each listed row is predicted to cost, as the render predicts it when no costs are
// given: the time that one sample in each of a few pixels across the row takes, traced on
// up to ProcessorLimit threads, in nanoseconds (at least 1). For benchmarks of the order.
std::vector<std::int64_t> PredictRowCosts(const RenderJob& job, std::span<const std::int64_t> rows);

// Render over a chosen list of rows of the image: rowBuffer holds the listed rows one after
// another (entry i * Width + x is pixel x of row rows[i]) and nothing else. The bands split
// the list as Render splits the frame, and each pixel is sampled exactly where Render would
// sample it. Render is this over all rows in order.
void RenderRowList(const RenderJob& job, std::span<const std::int64_t> rows, std::span<calc::Vec3> rowBuffer);

}  // namespace renderer
