#include "mpi/distributed_run.h"

#include <optional>
#include <string>

#include "driver/platform.h"
#include "mpi/row_share.h"
#include "renderer/renderer.h"

namespace mpi {

ClusterCrew::ClusterCrew(Cluster& cluster, const driver::Settings& settings)
    : cluster_(cluster), ownRows_(RowsOfRank(settings.Height, cluster.Size(), cluster.Rank())) {
    for (std::int64_t rank = 0; rank < cluster.Size(); ++rank) {
        rowCounts_.push_back(static_cast<std::int64_t>(RowsOfRank(settings.Height, cluster.Size(), rank).size()));
    }
}

// Only rank 0 reads the scene file, so the other ranks need no access to it; they get its
// bytes, or nothing when rank 0 could not read them.
common::MaybeError ClusterCrew::ReadScene(const std::string& path, std::string& text) {
    common::MaybeError error;
    std::optional<std::string> shared;
    if (cluster_.IsRoot()) {
        std::string read;
        error = driver::ReadWholeFile(path, read);
        if (!error) {
            shared = std::move(read);
        }
    }
    shared = cluster_.ShareText(std::move(shared));
    if (shared) {
        text = std::move(*shared);
    }
    return error;
}

common::MaybeError ClusterCrew::FirstFailure(common::MaybeError own) { return cluster_.FirstFailure(std::move(own)); }

std::size_t ClusterCrew::PixelsHeld(std::int64_t width, std::int64_t height) const {
    // Rank 0 holds the whole frame and renders into its front, where the gather expects its
    // rows; the other ranks hold only their own rows.
    return static_cast<std::size_t>(cluster_.IsRoot() ? width * height
                                                      : static_cast<std::int64_t>(ownRows_.size()) * width);
}

void ClusterCrew::ReadyToRender() { cluster_.Barrier(); }

common::MaybeError ClusterCrew::RenderFrame(const renderer::RenderJob& job, std::span<calc::Vec3> buffer) {
    renderer::RenderRowList(job, ownRows_, buffer.first(ownRows_.size() * static_cast<std::size_t>(job.Width)));
    cluster_.GatherRows(buffer, rowCounts_, job.Width);
    if (cluster_.IsRoot()) {
        PlaceGatheredRows(buffer, job.Width, GatheredRowOrder(job.Height, cluster_.Size()));
    }
    return std::nullopt;
}

}  // namespace mpi
