// SPDX-License-Identifier: Apache-2.0
#include "parallel/for_each.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace parallel {

// Runs a function over item numbers 0 to count - 1 on the calling thread and a set of helper
// threads that sleep between steps. A step publishes its work under the mutex and wakes the
// helpers; every thread then draws items from a shared atomic counter until none remain or one has
// thrown. The caller returns, or rethrows the first exception kept, only after each helper has
// reported back. Steps share one set of fields, so they must not overlap or nest.
std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

Workers::Workers(std::int64_t threads, ThreadStarter start) {
    // The calling thread works too, so 4 threads means 3 helpers, and 1 or less means none.
    const std::int64_t helperCount = std::max<std::int64_t>(threads, 1) - 1;
    // Reserved first, so that keeping a started thread cannot fail and leave it joinable.
    helpers_.reserve(static_cast<std::size_t>(helperCount));
    for (std::int64_t i = 0; i < helperCount; ++i) {
        try {
            helpers_.push_back(start([this] { Help(); }));
        } catch (const std::system_error&) {
            // Fewer helpers only slow a step down, since the caller takes items itself.
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

Workers::~Workers() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    stepStarted_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

void Workers::ForEach(std::int64_t count, const std::function<void(std::int64_t item)>& work) {
    if (count <= 0) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        work_ = &work;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        stopping_.store(false, std::memory_order_relaxed);
        helping_ = static_cast<std::int64_t>(helpers_.size());
        ++step_;
    }
    stepStarted_.notify_all();
    TakeItems();
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        // Waits even after a failure: helpers may still be using `work`, and the next step resets
        // the counters they read.
        stepEnded_.wait(lock, [this] { return helping_ == 0; });
        work_ = nullptr;
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void Workers::Help() {
    std::uint64_t done = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Comparing step numbers lets a helper that was not yet waiting at the notification
            // still join the step.
            stepStarted_.wait(lock, [&] { return closing_ || step_ != done; });
            if (closing_) {
                return;
            }
            done = step_;
        }
        TakeItems();
        std::lock_guard lock(mutex_);
        if (--helping_ == 0) {
            stepEnded_.notify_one();
        }
    }
}

void Workers::TakeItems() {
    while (!stopping_.load(std::memory_order_relaxed)) {
        const std::int64_t item = next_.fetch_add(1, std::memory_order_relaxed);
        if (item >= count_) {
            return;
        }
        // Nothing may leave a thread: an exception there ends the whole process.
        try {
            (*work_)(item);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
            stopping_.store(true, std::memory_order_relaxed);
        }
    }
}

void ForEach(std::int64_t count, std::int64_t threads, const std::function<void(std::int64_t item)>& work,
             ThreadStarter start) {
    if (count <= 0) {
        return;
    }
    // With 8 threads and 3 items, only 2 helpers are started.
    Workers workers(std::min(threads, count), start);
    workers.ForEach(count, work);
}

}  // namespace parallel
