// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <vector>

#include "calc/random.h"
#include "parallel/for_each.h"
#include "renderer/bands.h"
#include "renderer/frame.h"
#include "renderer/renderer.h"

// How the work runs. The bands are fixed by the counts before anything renders: -p process
// bands, each split into -t thread bands. A process-level task does nothing but split its
// band and wait, so it needs no thread: the render lists the thread bands that hold rows,
// and a fixed set of workers, as many as the processor limit allows and no more than there
// are bands, the calling thread among them, takes them one after another. No worker waits
// for another task, so no arrangement of waits can starve them.
//
// The order in which the workers take the bands is free, and it decides when the last
// worker ends: the rows of a picture differ tenfold in cost (sky against glass), and the
// worker that starts a dear band last keeps the others idle. So the rows' cost is predicted
// first, and the bands go dearest first, which leaves the cheap ones to fill the gaps at the
// end.
//
// An empty band is a task that starts and ends at once: it is never listed, and the listing
// never visits it (see ForEachPartWithRows), so -t 9223372036854775807 costs what -t 4 costs.

namespace renderer {

namespace {

// The work of one thread-level task: its rows in list order, left to right, one write per
// pixel. The image position comes from the real row, so a row renders the same wherever it
// sits in the list.
// Mirrored in lane_engine.cpp (BandTracer: TakeNextPixel, StartCameraRays, EndPaths).
void RenderRowsScalar(const Frame& frame, Band rows) {
    for (std::int64_t i = rows.StartRow; i < rows.EndRow; ++i) {
        const std::int64_t y = frame.Rows[static_cast<std::size_t>(i)];
        for (std::int64_t x = 0; x < frame.Width; ++x) {
            // The stream is the pixel's own, chosen by its place in the image, not in the list.
            calc::StartPixelStream(frame.Seed, y * frame.Width + x);
            calc::Vec3 pixelColor{};
            for (std::int64_t sample = 0; sample < frame.SamplesPerPixel; ++sample) {
                // The first draw jitters across the pixel, the second up it.
                double r1 = calc::RandomDouble();
                double r2 = calc::RandomDouble();
                double u = (static_cast<double>(x) + r1) / static_cast<double>(frame.Width);
                double v = (static_cast<double>(y) + r2) / static_cast<double>(frame.Height);
                emitters::Ray ray = frame.Camera.GetRay(u, v);
                pixelColor = pixelColor.Add(RayColor(ray, *frame.ScalarWorld, frame.MaxDepth));
            }
            std::int64_t pixelIndex = i * frame.Width + x;
            frame.Buffer[static_cast<std::size_t>(pixelIndex)] =
                pixelColor.DivScalar(static_cast<double>(frame.SamplesPerPixel));
        }
        CountFinishedPixels(frame, i * frame.Width, (i + 1) * frame.Width);
    }
}

// The lane code of the widest instruction set this processor runs.
BandRenderer WidestLaneCode() {
    static const BandRenderer widest = simd::FirstRunnable(LaneTargets());
    return widest;
}

// Calls visit(part) for the parts of `whole` split `count` ways (as SplitBand splits it) that
// hold rows, in order. A split has empty parts only when its parts have no rows each, and
// then all parts but the last are empty: so only that one is visited, and the calls are at
// most one per row, however large `count` is.
template <typename Visit>
void ForEachPartWithRows(Band whole, std::int64_t count, Visit visit) {
    const std::int64_t first = (whole.EndRow - whole.StartRow) / count == 0 ? count - 1 : 0;
    for (std::int64_t index = first; index < count; ++index) {
        Band part = SplitBand(whole, count, index);
        if (part.StartRow < part.EndRow) {
            visit(part);
        }
    }
}

// The thread bands that hold rows, in the order in which their tasks are started: process
// band after process band, each split into its thread bands.
std::vector<Band> BandsWithRows(std::int64_t rows, std::int64_t numProcesses, std::int64_t numThreads) {
    std::vector<Band> bands;
    ForEachPartWithRows({0, rows}, numProcesses, [&](Band process) {
        ForEachPartWithRows(process, numThreads, [&](Band thread) { bands.push_back(thread); });
    });
    return bands;
}

// The rows' cost is told by tracing one sample in each of a few pixels spread across every
// row, with the render's own code, and timing the row: at most this many pixels a row, and
// no more than one probe for every probeShare samples of the row, so the prediction takes
// near 0.2 % of the samples' time. Measured on the default scene at 1200 x 800: 64 probes a
// row order the bands about 1 % worse than 128, and 256 cost 1 % of a render on 15
// processors, 128 half of that.
constexpr std::int64_t mostProbesPerRow = 128;
constexpr double probeShare = 500;
// The probes' pixels draw from streams of this seed mixed into the render's: apart from the
// image's streams, though as fresh at every run.
constexpr std::uint64_t probeSeedMix = 0xC2B2AE3D27D4EB4FULL;

// Tells what the listed rows of a frame cost, in nanoseconds of their probes (never 0, so
// that every row counts for the progress). The probes go into a buffer of their own; the
// image is the same with or without them.
class RowProbe {
public:
    RowProbe(const Frame& frame, BandRenderer renderBand)
        : columns_(ProbeColumns(frame)), probed_(frame.Rows.size() * static_cast<std::size_t>(columns_)),
          // One sample a pixel, `columns_` pixels across the whole width of the view.
          probe_{probed_,
                 frame.Rows,
                 columns_,
                 frame.Height,
                 frame.Camera,
                 frame.World,
                 frame.ScalarWorld,
                 1,
                 frame.MaxDepth,
                 nullptr,
                 frame.Seed ^ probeSeedMix,
                 nullptr,
                 nullptr},
          renderBand_(renderBand) {}
    // The probe frame's buffer is this object's own.
    RowProbe(const RowProbe&) = delete;
    RowProbe& operator=(const RowProbe&) = delete;

    // The cost of list row i. Rows may be probed at the same time, each by one thread.
    std::int64_t Cost(std::int64_t i) const {
        const auto start = std::chrono::steady_clock::now();
        renderBand_(probe_, {i, i + 1});
        const auto took = std::chrono::steady_clock::now() - start;
        return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), 1);
    }

private:
    static std::int64_t ProbeColumns(const Frame& frame) {
        const double probes =
            static_cast<double>(frame.Width) * static_cast<double>(frame.SamplesPerPixel) / probeShare;
        return static_cast<std::int64_t>(std::clamp(probes, 1.0, static_cast<double>(mostProbesPerRow)));
    }

    const std::int64_t columns_;
    std::vector<calc::Vec3> probed_;
    const Frame probe_;
    const BandRenderer renderBand_;
};

// The rows still being probed. The bands wait until none is left; the first of them to get
// past puts them in order.
class ProbesLeft {
public:
    explicit ProbesLeft(std::int64_t count) : left_(count) {}

    void Done() {
        std::lock_guard lock(mutex_);
        if (--left_ == 0) {
            none_.notify_all();
        }
    }

    template <typename Once>
    void WaitThenOnce(Once once) {
        std::unique_lock lock(mutex_);
        none_.wait(lock, [this] { return left_ == 0; });
        if (!done_) {
            once();
            done_ = true;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable none_;
    std::int64_t left_;
    bool done_ = false;
};

// The lanes take the usual case; the scalar engine also renders worlds the lanes cannot
// read and the degenerate counts, where it has nothing to trace.
bool InLanes(const RenderJob& job) {
    return job.ForTests.Engine == RenderEngine::Lanes && job.World != nullptr && job.Width > 0 &&
           job.SamplesPerPixel > 0 && job.MaxDepth > 0;
}

BandRenderer BandRendererOf(const RenderJob& job) {
    if (!InLanes(job)) {
        return &RenderRowsScalar;
    }
    return job.ForTests.LaneCode != nullptr ? job.ForTests.LaneCode : WidestLaneCode();
}

// What the tasks of `job` share, over `rows` into `buffer`, with `camera` the call's own copy.
Frame FrameOf(const RenderJob& job, std::span<const std::int64_t> rows, std::span<calc::Vec3> buffer,
              const emitters::Camera& camera) {
    return {buffer,
            rows,
            job.Width,
            job.Height,
            camera,
            InLanes(job) ? job.World : nullptr,
            job.ForTests.ScalarWorld,
            job.SamplesPerPixel,
            job.MaxDepth,
            job.RowsDone,
            job.Seed,
            nullptr,
            nullptr};
}

}  // namespace

Band SplitBand(Band whole, std::int64_t count, std::int64_t index) {
    std::int64_t partRows = (whole.EndRow - whole.StartRow) / count;
    std::int64_t startRow = whole.StartRow + index * partRows;
    std::int64_t endRow = index == count - 1 ? whole.EndRow : startRow + partRows;
    return {startRow, endRow};
}

void Render(const RenderJob& job, std::span<calc::Vec3> frameBuffer) {
    // The whole frame is the list of all rows in order, so list positions are row numbers.
    std::vector<std::int64_t> allRows(static_cast<std::size_t>(std::max<std::int64_t>(job.Height, 0)));
    std::iota(allRows.begin(), allRows.end(), std::int64_t{0});
    RenderRowList(job, allRows, frameBuffer);
}

std::vector<std::int64_t> PredictRowCosts(const RenderJob& job, std::span<const std::int64_t> rows) {
    const emitters::Camera camera = *job.Camera;
    const RowProbe probe(FrameOf(job, rows, {}, camera), BandRendererOf(job));
    std::vector<std::int64_t> costs(rows.size());
    parallel::ForEach(static_cast<std::int64_t>(rows.size()), job.ProcessorLimit,
                      [&](std::int64_t i) { costs[static_cast<std::size_t>(i)] = probe.Cost(i); });
    return costs;
}

void RenderRowList(const RenderJob& job, std::span<const std::int64_t> rows, std::span<calc::Vec3> rowBuffer) {
    // A negative count starts no task at its level, and so renders nothing.
    if (job.NumProcesses < 0 || job.NumThreads < 0) {
        return;
    }
    // A count of 0 leaves nothing to divide the rows by; one band then takes them all.
    const std::int64_t numProcesses = job.NumProcesses == 0 ? 1 : job.NumProcesses;
    const std::int64_t numThreads = job.NumThreads == 0 ? 1 : job.NumThreads;
    // The camera is this call's own copy, read by every task.
    const emitters::Camera camera = *job.Camera;
    const BandRenderer renderBand = BandRendererOf(job);
    const std::vector<Band> bands = BandsWithRows(static_cast<std::int64_t>(rows.size()), numProcesses, numThreads);
    const auto bandCount = static_cast<std::int64_t>(bands.size());
    // The same threads predict and render, so that they start only once.
    parallel::Workers workers(std::min(std::max<std::int64_t>(job.ProcessorLimit, 1), bandCount));
    Frame frame = FrameOf(job, rows, rowBuffer, camera);

    // Dearest first; bands of equal cost in the order their tasks are started.
    std::vector<std::int64_t> order(bands.size());
    std::vector<std::int64_t> bandCosts(bands.size());
    auto orderBands = [&](std::span<const std::int64_t> rowCosts) {
        for (std::size_t i = 0; i < bands.size(); ++i) {
            bandCosts[i] = std::accumulate(rowCosts.begin() + bands[i].StartRow, rowCosts.begin() + bands[i].EndRow,
                                           std::int64_t{0});
        }
        std::iota(order.begin(), order.end(), std::int64_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::int64_t x, std::int64_t y) {
            return bandCosts[static_cast<std::size_t>(x)] > bandCosts[static_cast<std::size_t>(y)];
        });
        if (job.Cost != nullptr) {
            frame.Cost = job.Cost;
            frame.RowCosts = rowCosts.data();
            std::vector<std::int64_t> ordered(bands.size());
            for (std::size_t i = 0; i < bands.size(); ++i) {
                ordered[i] = bandCosts[static_cast<std::size_t>(order[i])];
            }
            job.Cost->Schedule = PredictedSchedule(ordered, workers.Count());
            job.Cost->Total.store(std::accumulate(bandCosts.begin(), bandCosts.end(), std::int64_t{0}),
                                  std::memory_order_release);
        }
    };
    auto renderInOrder = [&](std::int64_t i) {
        renderBand(frame, bands[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
    };

    // With a worker for every band the order changes nothing: the costs are then predicted
    // only for someone who follows the progress.
    const bool predict = job.ForTests.RowCosts.empty() && (bandCount > workers.Count() || job.Cost != nullptr) &&
                         job.SamplesPerPixel > 0;
    if (!predict) {
        if (job.ForTests.RowCosts.empty()) {
            std::iota(order.begin(), order.end(), std::int64_t{0});
        } else {
            orderBands(job.ForTests.RowCosts);
        }
        workers.ForEach(bandCount, renderInOrder);
        return;
    }
    // The rows are probed first, then the bands rendered, in one list of items: a worker
    // that takes the first band waits only for the probes still running, not for workers
    // that have yet to wake up, and the first to get past the wait puts the bands in order.
    const RowProbe probe(frame, renderBand);
    const auto rowCount = static_cast<std::int64_t>(rows.size());
    std::vector<std::int64_t> predicted(rows.size());
    ProbesLeft probesLeft(rowCount);
    workers.ForEach(rowCount + bandCount, [&](std::int64_t item) {
        if (item < rowCount) {
            // Counted however the probe ends, or the bands would wait for it forever.
            struct Count {
                ProbesLeft& Left;
                ~Count() { Left.Done(); }
            } count{probesLeft};
            predicted[static_cast<std::size_t>(item)] = probe.Cost(item);
            return;
        }
        probesLeft.WaitThenOnce([&] { orderBands(predicted); });
        renderInOrder(item - rowCount);
    });
}

}  // namespace renderer
