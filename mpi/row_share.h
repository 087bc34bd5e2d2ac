// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the rows of one image are shared out among the ranks of a distributed render, and put
// back in image order afterwards. Pure arithmetic: nothing here talks to other ranks.

#include <cstdint>
#include <span>
#include <vector>

#include "calc/vec3.h"

namespace mpi {

// The rows of a `height`-row image that rank `rank` of `ranks` renders, in increasing order:
// rows are dealt one at a time, round-robin (row y goes to rank y mod ranks). Neighbouring
// rows cost nearly the same, so every rank gets an even sample of the cheap sky and the
// expensive objects alike, and shares differ by one row at most. Requires ranks >= 1 and
// 0 <= rank < ranks.
std::vector<std::int64_t> RowsOfRank(std::int64_t height, std::int64_t ranks, std::int64_t rank);

// The rows of every rank one after another, rank 0 first: the order in which gathered rows
// arrive.
std::vector<std::int64_t> GatheredRowOrder(std::int64_t height, std::int64_t ranks);

// `frame` holds rows of `width` pixels in gathered order: its row slot i holds image row
// order[i]. Moves each row to slot order[i], in place, so that the frame is in image order.
// `order` must be a permutation of 0 .. order.size() - 1, and frame as long as its rows.
void PlaceGatheredRows(std::span<calc::Vec3> frame, std::int64_t width, std::span<const std::int64_t> order);

}  // namespace mpi
