// SPDX-License-Identifier: Apache-2.0
#include "mpi/distributed_run.h"

#include <new>
#include <string>

#include "calc/random.h"
#include "driver/scene_loader.h"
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
// bytes, once every one of them has room for them.
common::MaybeError ClusterCrew::ReadScene(const std::string& path, std::string& text) {
    common::MaybeError own;
    std::int64_t length = -1;
    if (cluster_.IsRoot()) {
        own = driver::ReadSceneFile(path, text);
        if (!own) {
            length = static_cast<std::int64_t>(text.size());
        }
    }
    length = cluster_.ShareCount(length);
    if (length < 0) {
        return own;
    }
    if (!cluster_.IsRoot()) {
        try {
            text.assign(static_cast<std::size_t>(length), '\0');
        } catch (const std::bad_alloc&) {
            own = driver::SceneOutOfMemory(path);
        }
    }
    if (cluster_.AllSucceeded(!own)) {
        cluster_.ShareBytes(text);
    }
    return own;
}

common::MaybeError ClusterCrew::LoadScene(const std::string& path, objects::SceneConfig& sceneConfig) {
    std::string text;
    // A failed read fails every rank before any decodes; then every rank decodes the same
    // bytes with the same decoder.
    if (common::MaybeError failure = FirstFailure(ReadScene(path, text))) {
        return failure;
    }
    objects::SphereValuesListener decoded;
    if (std::optional<objects::SceneFault> fault = driver::DecodeSceneText(text, decoded)) {
        return driver::LoadError(path, *fault);
    }
    sceneConfig.Spheres = std::move(decoded.Spheres);
    return std::nullopt;
}

std::uint64_t ClusterCrew::RunSeed() { return cluster_.ShareSeed(calc::UnpredictableSeed()); }

common::MaybeError ClusterCrew::FirstFailure(common::MaybeError own) { return cluster_.FirstFailure(std::move(own)); }

std::size_t ClusterCrew::PixelsHeld(std::int64_t width, std::int64_t height) const {
    // Rank 0 holds the whole frame and renders into its front, where the gather expects its
    // rows; the other ranks hold only their own rows.
    return static_cast<std::size_t>(cluster_.IsRoot() ? width * height
                                                      : static_cast<std::int64_t>(ownRows_.size()) * width);
}

void ClusterCrew::ReadyToRender() { cluster_.Barrier(); }

common::MaybeError ClusterCrew::RenderFrame(const renderer::RenderJob& job, std::span<calc::Vec3> buffer) {
    common::MaybeError own = driver::RenderWithin([&] {
        renderer::RenderRowList(job, ownRows_, buffer.first(ownRows_.size() * static_cast<std::size_t>(job.Width)));
    });
    // A rank that failed has no rows to send: nobody waits for them.
    if (!cluster_.AllSucceeded(!own)) {
        return own;
    }
    cluster_.GatherRows(buffer, rowCounts_, job.Width);
    if (cluster_.IsRoot()) {
        own = driver::RenderWithin(
            [&] { PlaceGatheredRows(buffer, job.Width, GatheredRowOrder(job.Height, cluster_.Size())); });
    }
    return own;
}

}  // namespace mpi
