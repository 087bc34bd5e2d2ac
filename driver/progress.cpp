// SPDX-License-Identifier: Apache-2.0
#include "driver/progress.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "driver/console.h"

namespace driver {

namespace {

// Faster redraws would only flicker and cost the terminal work.
constexpr std::chrono::milliseconds redrawInterval{100};

constexpr int unknownColumns = 80;
constexpr std::size_t widestBar = 30;
// A bar narrower than this says too little to be worth its room.
constexpr std::size_t narrowestBar = 10;
// The bar's brackets and the space after it.
constexpr std::size_t barFrame = 3;

// An estimate from the first few rows can be absurd; holding it below about eleven days keeps
// the arithmetic in range without changing anything a user could wait for.
constexpr double longestEstimate = 1e15;

// Columns a line may take: writing into the last one would wrap the line on some terminals.
std::size_t UsableColumns(int columns) {
    int known = columns > 0 ? columns : unknownColumns;
    return static_cast<std::size_t>(known - 1);
}

std::string Bar(double fraction, std::size_t width) {
    auto filled = static_cast<std::size_t>(fraction * static_cast<double>(width));
    std::string bar = "[";
    bar.append(filled, '#');
    bar.append(width - filled, ' ');
    return bar + "]";
}

}  // namespace

std::string ShortDuration(std::int64_t nanoseconds) {
    std::int64_t tenths = std::max<std::int64_t>(nanoseconds, 0) / 100'000'000;
    std::int64_t seconds = tenths / 10;
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%lld.%llds", static_cast<long long>(seconds),
                      static_cast<long long>(tenths % 10));
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lldm%02llds", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lldh%02lldm", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60));
    }
    return text;
}

std::string ProgressLine(double fraction, std::int64_t elapsedNanoseconds, int columns) {
    // Also turns NaN into no progress.
    fraction = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    std::size_t room = UsableColumns(columns);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    std::string elapsed = std::string(percent) + "  " + ShortDuration(elapsedNanoseconds) + " elapsed";
    std::string full = elapsed;
    if (fraction > 0) {
        // The rows still to do take as long per row as those done so far.
        double left = std::min(static_cast<double>(elapsedNanoseconds) * ((1 - fraction) / fraction), longestEstimate);
        full += ", ~" + ShortDuration(static_cast<std::int64_t>(left)) + " left";
    }

    if (full.size() + barFrame + narrowestBar <= room) {
        return Bar(fraction, std::min(widestBar, room - full.size() - barFrame)) + " " + full;
    }
    for (const std::string& text : {full, elapsed, std::string(percent)}) {
        if (text.size() <= room) {
            return text;
        }
    }
    return "";
}

double DoneFraction(std::int64_t rowsDone, std::int64_t totalRows, const renderer::RenderCost& cost) {
    // The total first: a row's cost counts as done only after the total includes it.
    if (cost.Total.load(std::memory_order_acquire) > 0) {
        return renderer::ScheduledShare(cost, cost.Done.load(std::memory_order_relaxed));
    }
    return totalRows > 0 ? static_cast<double>(rowsDone) / static_cast<double>(totalRows) : 0.0;
}

RenderProgress::RenderProgress(const std::atomic<std::int64_t>& rowsDone, std::int64_t totalRows,
                               const renderer::RenderCost& cost)
    : rowsDone_(rowsDone), totalRows_(totalRows), cost_(cost), start_(std::chrono::steady_clock::now()) {
    if (!StderrIsTerminal()) {
        return;
    }
    showing_ = true;
    // Drawn here rather than by the thread, so that even a render too short for one redraw
    // shows that it ran.
    Draw();
    try {
        drawer_ = std::thread(&RenderProgress::KeepDrawing, this);
    } catch (const std::system_error&) {
        // Without a thread the line just stands still until Finish erases it; the render
        // matters more than its progress.
    }
}

RenderProgress::~RenderProgress() { Finish(); }

void RenderProgress::Finish() {
    if (!showing_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (drawer_.joinable()) {
        drawer_.join();
    }
    // Spaces rather than an erase-line escape: old consoles do not know escapes. Never more
    // than fit a terminal narrowed since, or they would wrap and leave a blank line.
    std::size_t width = std::min(drawnWidth_, UsableColumns(TerminalColumns()));
    if (width > 0) {
        std::string erase = "\r";
        erase.append(width, ' ');
        WriteStderr(erase + "\r");
    }
    showing_ = false;
}

void RenderProgress::Draw() {
    const double fraction = DoneFraction(rowsDone_.load(std::memory_order_relaxed), totalRows_, cost_);
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    // Asked at every redraw, so a resized terminal is followed.
    int columns = TerminalColumns();
    std::string line = ProgressLine(fraction, elapsed.count(), columns);
    // Cover what is left of a wider older line, but never reach the last column.
    line.resize(std::max(line.size(), std::min(drawnWidth_, UsableColumns(columns))), ' ');
    drawnWidth_ = std::max(drawnWidth_, line.size());
    if (!line.empty()) {
        WriteStderr("\r" + line);
    }
}

void RenderProgress::KeepDrawing() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, redrawInterval, [this] { return stopping_; })) {
        Draw();
    }
}

}  // namespace driver
