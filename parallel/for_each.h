// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace parallel {

// Starts a thread running `body`; throws std::system_error when the system starts none.
using ThreadStarter = std::thread (*)(std::function<void()> body);
std::thread StartThread(std::function<void()> body);

// Calls work(item) once for every item from 0 to count - 1, on at most `threads` threads,
// the calling thread among them, and returns when every call has returned. Items are taken
// in order from one shared counter, so no item starts before an earlier one, and no thread
// idles while an item is left. A thread that cannot be started (a limit on threads or
// processes, memory running out) leaves its share to those that did: at worst the caller
// does all the work itself. The first exception from a call stops the taking of further
// items and is rethrown here once every thread has ended. `start` is a test seam.
void ForEach(std::int64_t count, std::int64_t threads, const std::function<void(std::int64_t item)>& work,
             ThreadStarter start = &StartThread);

}  // namespace parallel
