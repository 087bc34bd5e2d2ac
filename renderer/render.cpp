// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "calc/random.h"
#include "renderer/bands.h"
#include "renderer/frame.h"
#include "renderer/renderer.h"

// How the work runs. Rendering happens in thread-level tasks; a process-level task only
// splits its band, starts its thread-level tasks and waits for them. So:
//  - each process-level task is a thread of its own, which spends its life blocked and
//    therefore holds no processor slot. There are few of them: the command line keeps the
//    process count at or below the number of processors;
//  - thread-level tasks are queued to a fixed set of render workers, as many as the
//    processor limit allows and no more than there are tasks. At most that many tasks
//    execute at once, however many are started (-t 100000 makes 100000 tasks, not 100000
//    threads), and a queued task waits for a worker without blocking anyone.
// Workers never wait for other tasks, so no arrangement of waits can starve them.

namespace renderer {

namespace {

// Counts the started tasks that have not ended yet. The starter raises the count before
// the task starts, so Wait can never see zero while a task is still to come.
class WaitGroup {
public:
    void Add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }

    void Done() {
        // Notifying under the lock: the waiter may destroy this object as soon as it can
        // take the lock again.
        std::lock_guard lock(mutex_);
        if (--count_ == 0) {
            zero_.notify_all();
        }
    }

    void Wait() {
        std::unique_lock lock(mutex_);
        zero_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable zero_;
    std::int64_t count_ = 0;
};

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
        if (frame.RowsDone != nullptr) {
            frame.RowsDone->fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// The lane code of the widest instruction set this processor runs.
BandRenderer WidestLaneCode() {
    static const BandRenderer widest = simd::FirstRunnable(LaneTargets());
    return widest;
}

// A started thread-level task: its rows and the wait group of the task that started it.
struct ThreadTask {
    Band Rows;
    WaitGroup* Group = nullptr;
};

// The render workers. Start queues a task; the queue is bounded so that a huge thread
// count costs a waiting process-level task, not memory.
class RenderWorkers {
public:
    RenderWorkers(const Frame& frame, BandRenderer renderBand, std::int64_t count)
        : frame_(frame), renderBand_(renderBand), capacity_(2 * static_cast<std::size_t>(count)) {
        try {
            workers_.reserve(static_cast<std::size_t>(count));
            for (std::int64_t i = 0; i < count; ++i) {
                workers_.emplace_back(&RenderWorkers::Work, this);
            }
        } catch (...) {
            // No thread may outlive the failed start: a joinable one would end the process.
            Close();
            throw;
        }
    }

    ~RenderWorkers() { Close(); }

    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

    // The first failure of any task, held for the caller of Render; nothing when none failed.
    void Fail(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        if (!failure_) {
            failure_ = failure;
        }
    }

    std::exception_ptr Failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    void Start(ThreadTask task) {
        {
            std::unique_lock lock(mutex_);
            roomFree_.wait(lock, [this] { return queue_.size() < capacity_; });
            queue_.push_back(task);
        }
        taskReady_.notify_one();
    }

private:
    void Work() {
        for (;;) {
            ThreadTask task;
            {
                std::unique_lock lock(mutex_);
                taskReady_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) {
                    return;
                }
                task = queue_.front();
                queue_.pop_front();
            }
            roomFree_.notify_one();
            // Nothing may leave a thread: an exception there ends the whole process.
            try {
                renderBand_(frame_, task.Rows);
            } catch (...) {
                Fail(std::current_exception());
            }
            task.Group->Done();
        }
    }

    // Lets the workers empty the queue, then joins them.
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        taskReady_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
    }

    const Frame& frame_;
    const BandRenderer renderBand_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable taskReady_;
    std::condition_variable roomFree_;
    std::deque<ThreadTask> queue_;
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};

// min(limit, numProcesses * numThreads), without forming a product that could overflow.
std::int64_t WorkerCount(std::int64_t limit, std::int64_t numProcesses, std::int64_t numThreads) {
    if (numProcesses < 1 || numThreads < 1) {
        return 0;
    }
    if (numThreads > limit / numProcesses) {
        return limit;
    }
    return std::min(limit, numProcesses * numThreads);
}

void ProcessTask(RenderWorkers& workers, Band rows, std::int64_t numThreads, WaitGroup& processWG) {
    WaitGroup threadWG;
    try {
        for (std::int64_t t = 0; t < numThreads; ++t) {
            threadWG.Add();
            workers.Start({SplitBand(rows, numThreads, t), &threadWG});
        }
    } catch (...) {
        // The task that failed to start never ends by itself; those started still run.
        threadWG.Done();
        workers.Fail(std::current_exception());
    }
    threadWG.Wait();
    processWG.Done();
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

void RenderRowList(const RenderJob& job, std::span<const std::int64_t> rows, std::span<calc::Vec3> rowBuffer) {
    // A count of 0 leaves nothing to divide the rows by; one band then takes them all.
    const std::int64_t numProcesses = job.NumProcesses == 0 ? 1 : job.NumProcesses;
    const std::int64_t numThreads = job.NumThreads == 0 ? 1 : job.NumThreads;
    // The camera is this call's own copy, read by every task.
    const emitters::Camera camera = *job.Camera;
    // The lanes take the usual case; the scalar engine also renders worlds the lanes cannot
    // read and the degenerate counts, where it has nothing to trace.
    const bool inLanes = job.ForTests.Engine == RenderEngine::Lanes && job.World != nullptr && job.Width > 0 &&
                         job.SamplesPerPixel > 0 && job.MaxDepth > 0;
    BandRenderer renderBand = &RenderRowsScalar;
    if (inLanes) {
        renderBand = job.ForTests.LaneCode != nullptr ? job.ForTests.LaneCode : WidestLaneCode();
    }
    const Frame frame{rowBuffer, rows, job.Width, job.Height, camera, inLanes ? job.World : nullptr,
                      job.ForTests.ScalarWorld, job.SamplesPerPixel, job.MaxDepth, job.RowsDone, job.Seed};
    RenderWorkers workers(frame, renderBand, WorkerCount(std::max<std::int64_t>(job.ProcessorLimit, 1), numProcesses, numThreads));

    WaitGroup processWG;
    std::vector<std::thread> processTasks;
    try {
        for (std::int64_t p = 0; p < numProcesses; ++p) {
            processWG.Add();
            Band band = SplitBand({0, static_cast<std::int64_t>(rows.size())}, numProcesses, p);
            processTasks.emplace_back(ProcessTask, std::ref(workers), band, numThreads, std::ref(processWG));
        }
    } catch (...) {
        processWG.Done();
        workers.Fail(std::current_exception());
    }
    processWG.Wait();
    // Every task has ended; joining only releases the threads.
    for (std::thread& task : processTasks) {
        task.join();
    }
    if (std::exception_ptr failure = workers.Failure()) {
        std::rethrow_exception(failure);
    }
}

}  // namespace renderer
