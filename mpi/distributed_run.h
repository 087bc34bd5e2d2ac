#pragma once

#include "driver/command_line.h"
#include "mpi/cluster.h"

namespace mpi {

// The run sequence of one image spread over every rank of `cluster`: rank 0 reads the
// scene and sends its bytes to the others, every rank renders its share of the rows, and
// rank 0 gathers them, logs and writes the image. Called by every rank with the same
// settings; returns the same exit status on every rank (0, or 1 after a failure, which
// rank 0 alone has logged).
int RunDistributedSequence(const driver::Settings& settings, Cluster& cluster);

}  // namespace mpi
