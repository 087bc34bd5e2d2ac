// SPDX-License-Identifier: Apache-2.0
#include "parallel/for_each.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

namespace parallel {

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

void ForEach(std::int64_t count, std::int64_t threads, const std::function<void(std::int64_t item)>& work,
             ThreadStarter start) {
    if (count <= 0) {
        return;
    }
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> stopping{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto takeItems = [&] {
        while (!stopping.load(std::memory_order_relaxed)) {
            const std::int64_t item = next.fetch_add(1, std::memory_order_relaxed);
            if (item >= count) {
                return;
            }
            // Nothing may leave a thread: an exception there ends the whole process.
            try {
                work(item);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                stopping.store(true, std::memory_order_relaxed);
            }
        }
    };

    const std::int64_t helperCount = std::clamp<std::int64_t>(threads, 1, count) - 1;
    std::vector<std::thread> helpers;
    // Reserved first, so that keeping a started thread cannot fail and leave it joinable.
    helpers.reserve(static_cast<std::size_t>(helperCount));
    for (std::int64_t i = 0; i < helperCount; ++i) {
        try {
            helpers.push_back(start(takeItems));
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    takeItems();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace parallel
