// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cstddef>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "renderer/renderer.h"

namespace renderer {

std::vector<SchedulePoint> PredictedSchedule(std::span<const std::int64_t> bandCosts, std::int64_t workers) {
    // When each band starts and ends, with the rise (+1) or fall (-1) in the number of bands
    // under way that it brings.
    std::vector<std::pair<double, int>> changes;
    changes.reserve(2 * bandCosts.size());
    std::priority_queue<double, std::vector<double>, std::greater<>> freeAt;
    for (std::int64_t w = 0; w < std::max<std::int64_t>(workers, 1); ++w) {
        freeAt.push(0);
        if (static_cast<std::size_t>(w + 1) >= bandCosts.size()) {
            break;  // no more workers than bands take part
        }
    }
    for (std::int64_t cost : bandCosts) {
        const double start = freeAt.top();
        freeAt.pop();
        const double end = start + static_cast<double>(std::max<std::int64_t>(cost, 0));
        freeAt.push(end);
        changes.emplace_back(start, 1);
        changes.emplace_back(end, -1);
    }
    std::sort(changes.begin(), changes.end());
    std::vector<SchedulePoint> schedule{{0, 0}};
    double done = 0;
    double time = 0;
    int running = 0;
    for (const auto& [at, change] : changes) {
        done += running * (at - time);
        time = at;
        running += change;
        if (schedule.back().Time != at) {
            schedule.push_back({done, at});
        }
    }
    // Time as a share of the whole.
    const double end = schedule.back().Time;
    for (SchedulePoint& point : schedule) {
        point.Time = end > 0 ? point.Time / end : 0;
    }
    return schedule;
}

double ScheduledShare(const RenderCost& cost, std::int64_t done) {
    const double total = static_cast<double>(cost.Total.load(std::memory_order_acquire));
    if (!(total > 0)) {
        return 0;
    }
    const std::vector<SchedulePoint>& schedule = cost.Schedule;
    const auto value = static_cast<double>(done);
    if (schedule.size() < 2) {
        return value / total;
    }
    // The first point with at least this much done; the time between it and the one before
    // grows evenly with the cost.
    auto after = std::lower_bound(schedule.begin(), schedule.end(), value,
                                  [](const SchedulePoint& point, double d) { return point.Done < d; });
    if (after == schedule.begin()) {
        return 0;
    }
    if (after == schedule.end()) {
        return 1;
    }
    const SchedulePoint& before = *(after - 1);
    return before.Time + (after->Time - before.Time) * (value - before.Done) / (after->Done - before.Done);
}

}  // namespace renderer
