#include "mpi/distributed_run.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "driver/duration.h"
#include "driver/logger.h"
#include "objects/scene_decoder.h"
#include "driver/platform.h"
#include "renderer/renderer.h"
#include "mpi/row_share.h"
#include "driver/run.h"

namespace mpi {

namespace {

// Only rank 0 reads the scene file, so the other ranks need no access to it; they get its
// bytes. Every rank decodes the same bytes with the same decoder, so all of them succeed
// or fail together. On failure rank 0 logs why, and every rank returns false.
bool LoadScene(const driver::Settings& settings, Cluster& cluster, objects::SceneConfig& sceneConfig) {
    common::MaybeError error;
    std::optional<std::string> text;
    if (cluster.IsRoot()) {
        std::string read;
        error = driver::ReadWholeFile(settings.JsonFilePath, read);
        if (!error) {
            text = std::move(read);
        }
    }
    text = cluster.ShareText(std::move(text));
    if (text) {
        error = objects::UnmarshalSceneConfig(*text, settings.JsonFilePath, sceneConfig);
    }
    if (text && !error) {
        return true;
    }
    if (cluster.IsRoot()) {
        driver::Log("Failed to load spheres from JSON: " + error->Text);
    }
    return false;
}

}  // namespace

int RunDistributedSequence(const driver::Settings& settings, Cluster& cluster) {
    objects::SceneConfig sceneConfig;
    if (!LoadScene(settings, cluster, sceneConfig)) {
        return 1;
    }

    const std::int64_t width = settings.Width;
    const std::int64_t height = settings.Height;
    std::vector<std::int64_t> rowCounts;
    for (std::int64_t rank = 0; rank < cluster.Size(); ++rank) {
        rowCounts.push_back(static_cast<std::int64_t>(RowsOfRank(height, cluster.Size(), rank).size()));
    }
    const std::vector<std::int64_t> ownRows = RowsOfRank(height, cluster.Size(), cluster.Rank());
    const std::size_t ownPixels = ownRows.size() * static_cast<std::size_t>(width);
    // Rank 0 holds the whole frame and renders into its front, where the gather expects its
    // rows; the other ranks hold only their own rows.
    std::vector<calc::Vec3> buffer(cluster.IsRoot() ? static_cast<std::size_t>(width * height) : ownPixels);
    renderer::WorldAndCamera scene = renderer::CreateWorld(sceneConfig);

    if (cluster.IsRoot()) {
        driver::Log("Rendering scene...");
    }
    // The clock starts when every rank is ready to render and stops when rank 0 holds the
    // whole frame in image order: the time a user waits for the distributed render.
    cluster.Barrier();
    auto start = std::chrono::steady_clock::now();
    renderer::RenderRowList(driver::RenderJobOf(settings, scene), ownRows, std::span(buffer).first(ownPixels));
    cluster.GatherRows(buffer, rowCounts, width);

    int status = 0;
    if (cluster.IsRoot()) {
        PlaceGatheredRows(buffer, width, GatheredRowOrder(height, cluster.Size()));
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        driver::Log("Tessel Rendering Time: " + driver::DurationText(elapsed.count()) + "\n");
        status = driver::WriteImage(settings, buffer);
    }
    // Every rank ends with rank 0's outcome, so a failed image file fails the whole job.
    return cluster.ShareStatus(status);
}

}  // namespace mpi
