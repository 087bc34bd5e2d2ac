// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

#include "driver/command_line.h"
#include "driver/run.h"
#include "mpi/cluster.h"

namespace mpi {

// The ranks of an MPI job as the crew of one run: rank 0 reads the scene and sends its bytes
// to the others, every rank renders its share of the rows, and rank 0 gathers them, logs
// and writes the image. Every rank runs the same sequence with the same settings and ends
// with the same exit status (0, or 1 after a failure, which rank 0 alone has logged).
class ClusterCrew : public driver::Crew {
public:
    ClusterCrew(Cluster& cluster, const driver::Settings& settings);

    bool Leads() const override { return cluster_.IsRoot(); }
    common::MaybeError LoadScene(const std::string& path, objects::SceneConfig& sceneConfig) override;
    common::MaybeError FirstFailure(common::MaybeError own) override;
    std::size_t PixelsHeld(std::int64_t width, std::int64_t height) const override;
    // A progress line would show rank 0's share only.
    bool ShowsProgress() const override { return false; }
    // Rank 0's seed.
    std::uint64_t RunSeed() override;
    void ReadyToRender() override;
    common::MaybeError RenderFrame(const renderer::RenderJob& job, std::span<calc::Vec3> buffer) override;

private:
    // Puts the bytes of the scene file into `text` on every rank; as LoadScene, a rank whose
    // text is missing because rank 0 failed returns none.
    common::MaybeError ReadScene(const std::string& path, std::string& text);

    Cluster& cluster_;
    std::vector<std::int64_t> ownRows_;
    std::vector<std::int64_t> rowCounts_;  // of every rank, rank 0 first
};

}  // namespace mpi
