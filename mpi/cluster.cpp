// SPDX-License-Identifier: Apache-2.0
#include "mpi/cluster.h"

#include <mpi.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace mpi {

namespace {

constexpr int root = 0;

// MPI counts are ints. A scene file is cut into pieces that fit; rows need no cutting,
// since the settled image size (at most 3840 x 2160 pixels, three doubles each) fits.
constexpr std::int64_t largestPiece = std::int64_t{1} << 30;

}  // namespace

Cluster::Cluster(int& argc, char**& argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    rank_ = rank;
    size_ = size;
}

Cluster::~Cluster() { MPI_Finalize(); }

std::int64_t Cluster::ShareCount(std::int64_t count) {
    MPI_Bcast(&count, 1, MPI_INT64_T, root, MPI_COMM_WORLD);
    return count;
}

bool Cluster::AllSucceeded(bool own) {
    int succeeded = own ? 1 : 0;
    int all = 0;
    MPI_Allreduce(&succeeded, &all, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    return all != 0;
}

void Cluster::ShareBytes(std::span<char> bytes) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t sent = 0; sent < length;) {
        int piece = static_cast<int>(std::min(length - sent, largestPiece));
        MPI_Bcast(bytes.data() + sent, piece, MPI_CHAR, root, MPI_COMM_WORLD);
        sent += piece;
    }
}

common::MaybeError Cluster::FirstFailure(common::MaybeError own) {
    // Ranks without a failure bid one past the last rank, so the minimum names the first
    // that failed, if any.
    std::int64_t bid = own ? rank_ : size_;
    std::int64_t first = size_;
    MPI_Allreduce(&bid, &first, 1, MPI_INT64_T, MPI_MIN, MPI_COMM_WORLD);
    if (first == size_) {
        return std::nullopt;
    }
    // The failure's text travels from that rank to all; it is one line, far below MPI's
    // count limit.
    std::string text = own ? own->Text : std::string();
    std::int64_t length = static_cast<std::int64_t>(text.size());
    MPI_Bcast(&length, 1, MPI_INT64_T, static_cast<int>(first), MPI_COMM_WORLD);
    text.resize(static_cast<std::size_t>(length));
    MPI_Bcast(text.data(), static_cast<int>(length), MPI_CHAR, static_cast<int>(first), MPI_COMM_WORLD);
    return common::Error{std::move(text)};
}

std::uint64_t Cluster::ShareSeed(std::uint64_t seed) {
    MPI_Bcast(&seed, 1, MPI_UINT64_T, root, MPI_COMM_WORLD);
    return seed;
}

void Cluster::Barrier() { MPI_Barrier(MPI_COMM_WORLD); }

void Cluster::GatherRows(std::span<calc::Vec3> buffer, std::span<const std::int64_t> rowCounts, std::int64_t width) {
    // Pixels travel as plain doubles, three to a pixel.
    static_assert(std::is_trivially_copyable_v<calc::Vec3> && sizeof(calc::Vec3) == 3 * sizeof(double));
    std::vector<int> counts;
    std::vector<int> offsets;
    int offset = 0;
    for (std::int64_t rows : rowCounts) {
        counts.push_back(static_cast<int>(rows * width * 3));
        offsets.push_back(offset);
        offset += counts.back();
    }
    if (IsRoot()) {
        // Rank 0's rows are already where the gather would put them.
        MPI_Gatherv(MPI_IN_PLACE, 0, MPI_DOUBLE, buffer.data(), counts.data(), offsets.data(), MPI_DOUBLE, root,
                    MPI_COMM_WORLD);
    } else {
        MPI_Gatherv(buffer.data(), counts[static_cast<std::size_t>(rank_)], MPI_DOUBLE, nullptr, nullptr, nullptr,
                    MPI_DOUBLE, root, MPI_COMM_WORLD);
    }
}

}  // namespace mpi
