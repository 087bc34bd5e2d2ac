// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace parallel {

// Starts a thread running `body`; throws std::system_error when the system starts none.
using ThreadStarter = std::thread (*)(std::function<void()> body);
std::thread StartThread(std::function<void()> body);

// A set of threads, the calling thread among them, that work through one list of items after
// another: started once, so that work done in steps pays for starting threads only once. A
// thread that cannot be started (a limit on threads or processes, memory running out) leaves
// its share to those that did: at worst the caller does all the work itself. `start` is a
// test seam.
class Workers {
public:
    explicit Workers(std::int64_t threads, ThreadStarter start = &StartThread);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // The threads that work, the caller's included: at least 1, at most the count asked for.
    std::int64_t Count() const { return static_cast<std::int64_t>(helpers_.size()) + 1; }

    // Calls work(item) once for every item from 0 to count - 1 and returns when every call
    // has returned. Items are taken in order from one shared counter, so no item starts
    // before an earlier one, and no thread idles while an item is left. The first exception
    // from a call stops the taking of further items and is rethrown here once every call
    // has returned.
    void ForEach(std::int64_t count, const std::function<void(std::int64_t item)>& work);

private:
    void Help();
    void TakeItems();

    std::mutex mutex_;
    std::condition_variable stepStarted_;
    std::condition_variable stepEnded_;
    std::uint64_t step_ = 0;
    bool closing_ = false;
    // Helpers that have not yet finished the current step.
    std::int64_t helping_ = 0;
    const std::function<void(std::int64_t)>* work_ = nullptr;
    std::int64_t count_ = 0;
    std::atomic<std::int64_t> next_{0};
    std::atomic<bool> stopping_{false};
    std::exception_ptr failure_;
    std::vector<std::thread> helpers_;
};

// One list of items on at most `threads` Workers.
void ForEach(std::int64_t count, std::int64_t threads, const std::function<void(std::int64_t item)>& work,
             ThreadStarter start = &StartThread);

}  // namespace parallel
