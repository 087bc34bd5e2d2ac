// SPDX-License-Identifier: Apache-2.0
#include <optional>

#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/run.h"
#include "mpi/cluster.h"
#include "mpi/distributed_run.h"
#include "mpi/stderr_muted.h"

int main(int argc, char** argv) {
    // Before MPI opens anything of its own.
    driver::OpenClosedStandardStreams();
    mpi::Cluster cluster(argc, argv);
    driver::Settings settings;
    std::optional<int> status;
    {
        // Every rank settles the same command line and so stops, or goes on, exactly as the
        // others do, without a word between them; only rank 0 tells the user why.
        std::optional<mpi::StderrMuted> muted;
        if (!cluster.IsRoot()) {
            muted.emplace();
        }
        status = driver::SettleCommandLine(argc, argv, settings);
    }
    if (status) {
        return *status;
    }
    mpi::ClusterCrew crew(cluster, settings);
    return driver::RunSequence(settings, crew);
}
