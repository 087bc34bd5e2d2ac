// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "parallel/for_each.h"

namespace {

// Counts how often each item was worked on, and on which threads.
struct Tally {
    explicit Tally(std::int64_t count) : Calls(std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(count))) {}

    void Take(std::int64_t item) {
        Calls[static_cast<std::size_t>(item)].fetch_add(1);
        std::lock_guard lock(Mutex);
        Threads.insert(std::this_thread::get_id());
    }

    std::unique_ptr<std::atomic<int>[]> Calls;
    std::mutex Mutex;
    std::set<std::thread::id> Threads;
};

TEST(ForEach, WorksOnEveryItemOnceOnAtMostTheThreadsAsked) {
    for (std::int64_t count : {0, 1, 5, 1000}) {
        for (std::int64_t threads : {-1, 0, 1, 2, 7, 100}) {
            SCOPED_TRACE(::testing::Message() << count << " items, " << threads << " threads");
            Tally tally(count);
            parallel::ForEach(count, threads, [&](std::int64_t item) { tally.Take(item); });
            for (std::int64_t item = 0; item < count; ++item) {
                EXPECT_EQ(tally.Calls[static_cast<std::size_t>(item)].load(), 1) << item;
            }
            EXPECT_LE(static_cast<std::int64_t>(tally.Threads.size()), std::max<std::int64_t>(threads, 1));
        }
    }
}

// The system refuses every thread after the first `startable`: as a limit on processes does.
template <int startable>
std::thread StartSome(std::function<void()> body) {
    static std::atomic<int> started{0};
    if (started.fetch_add(1) >= startable) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
}

TEST(ForEach, ThreadsThatCannotStartLeaveTheirShareToTheOthers) {
    {
        Tally tally(200);
        parallel::ForEach(
            200, 8, [&](std::int64_t item) { tally.Take(item); }, &StartSome<0>);
        EXPECT_EQ(tally.Threads, std::set<std::thread::id>{std::this_thread::get_id()});
        for (std::int64_t item = 0; item < 200; ++item) {
            EXPECT_EQ(tally.Calls[static_cast<std::size_t>(item)].load(), 1) << item;
        }
    }
    {
        Tally tally(200);
        parallel::ForEach(
            200, 8, [&](std::int64_t item) { tally.Take(item); }, &StartSome<2>);
        EXPECT_LE(tally.Threads.size(), 3u);
        for (std::int64_t item = 0; item < 200; ++item) {
            EXPECT_EQ(tally.Calls[static_cast<std::size_t>(item)].load(), 1) << item;
        }
    }
}

// One set of workers through several lists in turn: each list is done, wholly, before the
// next starts, and a failure in one leaves the workers ready for the next.
TEST(Workers, WorkThroughOneListAfterAnother) {
    parallel::Workers workers(4);
    EXPECT_GE(workers.Count(), 1);
    EXPECT_LE(workers.Count(), 4);
    for (std::int64_t count : {100, 0, 1, 37}) {
        Tally tally(count);
        workers.ForEach(count, [&](std::int64_t item) { tally.Take(item); });
        for (std::int64_t item = 0; item < count; ++item) {
            EXPECT_EQ(tally.Calls[static_cast<std::size_t>(item)].load(), 1) << count << " " << item;
        }
    }
    EXPECT_THROW(workers.ForEach(50, [](std::int64_t) { throw std::runtime_error("every item"); }), std::runtime_error);
    Tally tally(20);
    workers.ForEach(20, [&](std::int64_t item) { tally.Take(item); });
    for (std::int64_t item = 0; item < 20; ++item) {
        EXPECT_EQ(tally.Calls[static_cast<std::size_t>(item)].load(), 1) << item;
    }

    parallel::Workers none(8, &StartSome<0>);
    EXPECT_EQ(none.Count(), 1);
}

// The first failure comes back to the caller once every thread has ended, and no item is
// taken after it.
TEST(ForEach, TheFirstFailureIsThrownToTheCaller) {
    EXPECT_THROW(parallel::ForEach(
                     1000, 4,
                     [&](std::int64_t item) {
        if (item == 10) {
            throw std::runtime_error("item 10");
        }
                     }),
                 std::runtime_error);
    // On one thread the items go in order, so the failure stops the rest at once.
    std::int64_t taken = 0;
    EXPECT_THROW(parallel::ForEach(
                     100, 1,
                     [&](std::int64_t item) {
        ++taken;
        if (item == 3) {
            throw std::runtime_error("item 3");
        }
                     }),
                 std::runtime_error);
    EXPECT_EQ(taken, 4);
}

}  // namespace
