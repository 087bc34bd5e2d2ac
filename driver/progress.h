// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "renderer/renderer.h"

namespace driver {

// A span of time short enough for a status line: "0.4s" and "12.3s" below a minute, "2m05s"
// below an hour, "1h02m" beyond. Cut down, not rounded, so it never runs ahead of the clock.
std::string ShortDuration(std::int64_t nanoseconds);

// The status line for `fraction` of the pixels done (held to 0..1) after `elapsedNanoseconds`:
// "[##########          ]  48%  12.3s elapsed, ~13.1s left". It stays narrower than `columns`
// (80 when 0) so the terminal never wraps it, giving up the bar first, then the estimate, then
// the elapsed time; empty when not even the share fits. No estimate before any progress.
std::string ProgressLine(double fraction, std::int64_t elapsedNanoseconds, int columns);

// The share of a render done, once the render has predicted its rows' cost: the share of its
// time by which its predicted schedule finishes the cost of the rows done so far
// (renderer::ScheduledShare); until then the share of the rows finished. Rows differ tenfold
// in cost, so a count of rows would make the time left run low while the dear rows are done
// and high over the cheap ones; and at the end, with fewer bands left than processors, the
// cost left is done more slowly than before.
double DoneFraction(std::int64_t rowsDone, std::int64_t totalRows, const renderer::RenderCost& cost);

// Rendering progress on standard error. When that is a terminal, draws the status line at
// once and then redraws it in place from a thread of its own, at most about ten times a
// second, from the finished rows' predicted cost (see DoneFraction); otherwise it does
// nothing at all. Finish (or the destructor) stops the thread and erases the line, so the
// terminal keeps only log lines.
class RenderProgress {
public:
    RenderProgress(const std::atomic<std::int64_t>& rowsDone, std::int64_t totalRows, const renderer::RenderCost& cost);
    ~RenderProgress();
    RenderProgress(const RenderProgress&) = delete;
    RenderProgress& operator=(const RenderProgress&) = delete;

    void Finish();
    // Whether the line is drawn: only then does the render need to count its progress.
    bool Showing() const { return showing_; }

private:
    void Draw();
    void KeepDrawing();

    const std::atomic<std::int64_t>& rowsDone_;
    const std::int64_t totalRows_;
    const renderer::RenderCost& cost_;
    const std::chrono::steady_clock::time_point start_;
    bool showing_ = false;
    // The widest line drawn: a shorter line is padded to it so nothing of an older one shows.
    // Used by one thread at a time (the constructor, then the drawer, then Finish after the join).
    std::size_t drawnWidth_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread drawer_;
};

}  // namespace driver
