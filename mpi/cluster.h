// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one place that talks to MPI. A distributed render needs only a handful of exchanges,
// all collective: every rank calls them, in the same order. A rank that fails inside MPI, or
// dies, brings the whole job down (MPI's default), so no rank waits forever for a dead one.

#include <cstdint>
#include <span>

#include "calc/vec3.h"
#include "common/error.h"

namespace mpi {

class Cluster {
public:
    // Joins the job. Only the calling thread will talk to MPI; render threads never do.
    Cluster(int& argc, char**& argv);
    // Leaves the job; every rank must, or the launcher reports the job as broken.
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    std::int64_t Rank() const { return rank_; }
    std::int64_t Size() const { return size_; }
    bool IsRoot() const { return rank_ == 0; }

    // Rank 0's `count` on every rank.
    std::int64_t ShareCount(std::int64_t count);

    // Whether every rank succeeded, on every rank.
    bool AllSucceeded(bool own);

    // Rank 0's `bytes` into every other rank's `bytes`, which are as many.
    void ShareBytes(std::span<char> bytes);

    // Every rank brings its own failure, or none; every rank gets back the failure of the
    // lowest rank that had one, or none when no rank failed.
    common::MaybeError FirstFailure(common::MaybeError own);

    // Rank 0's `seed` on every rank.
    std::uint64_t ShareSeed(std::uint64_t seed);

    // Returns once every rank has called it.
    void Barrier();

    // Collects the rows of all ranks on rank 0, rank after rank: rank r sends rowCounts[r]
    // rows of `width` pixels. On rank 0 `buffer` is the whole frame with its own rows
    // already at the front, and the others' rows land behind them; on the other ranks it
    // holds exactly the rows this rank sends.
    void GatherRows(std::span<calc::Vec3> buffer, std::span<const std::int64_t> rowCounts, std::int64_t width);

private:
    std::int64_t rank_ = 0;
    std::int64_t size_ = 1;
};

}  // namespace mpi
