// SPDX-License-Identifier: Apache-2.0
#include "mpi/row_share.h"

#include <algorithm>

namespace mpi {

std::vector<std::int64_t> RowsOfRank(std::int64_t height, std::int64_t ranks, std::int64_t rank) {
    std::vector<std::int64_t> rows;
    for (std::int64_t y = rank; y < height; y += ranks) {
        rows.push_back(y);
    }
    return rows;
}

std::vector<std::int64_t> GatheredRowOrder(std::int64_t height, std::int64_t ranks) {
    std::vector<std::int64_t> order;
    for (std::int64_t rank = 0; rank < ranks; ++rank) {
        std::vector<std::int64_t> rows = RowsOfRank(height, ranks, rank);
        order.insert(order.end(), rows.begin(), rows.end());
    }
    return order;
}

void PlaceGatheredRows(std::span<calc::Vec3> frame, std::int64_t width, std::span<const std::int64_t> order) {
    auto row = [&](std::int64_t slot) {
        return frame.subspan(static_cast<std::size_t>(slot * width), static_cast<std::size_t>(width));
    };
    // Follow each cycle of the permutation with one row in hand: drop it into its slot and
    // pick up what was there, until the cycle closes. Rank 0 needs no second full frame.
    std::vector<calc::Vec3> carried(static_cast<std::size_t>(width));
    std::vector<bool> placed(order.size(), false);
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (placed[start]) {
            continue;
        }
        std::span<calc::Vec3> startRow = row(static_cast<std::int64_t>(start));
        std::copy(startRow.begin(), startRow.end(), carried.begin());
        std::size_t slot = start;
        do {
            slot = static_cast<std::size_t>(order[slot]);
            std::span<calc::Vec3> target = row(static_cast<std::int64_t>(slot));
            std::swap_ranges(carried.begin(), carried.end(), target.begin());
            placed[slot] = true;
        } while (slot != start);
    }
}

}  // namespace mpi
