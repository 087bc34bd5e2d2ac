// SPDX-License-Identifier: Apache-2.0
// The tests' seam into the real run: tessel's own command line and run sequence, with the
// run's seed given instead of drawn and the engine chosen, so that two engines, or the builds
// for two systems, can be held to the same image byte for byte.
//
//   tessel_seeded SEED ENGINE [tessel's options...]
//
// ENGINE is "scalar", "lanes" (the widest instruction set the processor runs) or
// "lanes:NAME" for one compiled instruction set (AVX3, AVX2, ...).

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver/arguments.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "renderer/renderer.h"
#include "tests/support/scene_objects.h"

namespace {

class SeededCrew : public driver::LoneProcess {
public:
    SeededCrew(std::uint64_t seed, renderer::RenderEngine engine, renderer::BandRenderer laneCode)
        : seed_(seed), engine_(engine), laneCode_(laneCode) {}

    std::uint64_t RunSeed() override { return seed_; }

    common::MaybeError RenderFrame(const renderer::RenderJob& job, std::span<calc::Vec3> buffer) override {
        renderer::RenderJob chosen = job;
        chosen.ForTests.Engine = engine_;
        chosen.ForTests.LaneCode = laneCode_;
        return driver::RenderWithin([&] {
            // The run makes its world for the lanes alone.
            std::shared_ptr<const canvas::Intersectable> scalarWorld;
            if (engine_ == renderer::RenderEngine::Scalar) {
                scalarWorld = testsupport::ScalarWorldOf(*chosen.World);
                chosen.ForTests.ScalarWorld = scalarWorld.get();
            }
            renderer::Render(chosen, buffer);
        });
    }

private:
    std::uint64_t seed_;
    renderer::RenderEngine engine_;
    renderer::BandRenderer laneCode_;
};

int Refuse(const std::string& why) {
    std::fprintf(stderr, "tessel_seeded: %s\nusage: tessel_seeded SEED scalar|lanes|lanes:NAME [options]\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments = driver::CommandLineArguments(argc, argv);
    if (arguments.size() < 3) {
        return Refuse("too few arguments");
    }
    const std::uint64_t seed = std::stoull(arguments[1]);
    const std::string engineName = arguments[2];
    renderer::RenderEngine engine = renderer::RenderEngine::Lanes;
    renderer::BandRenderer laneCode = nullptr;
    if (engineName == "scalar") {
        engine = renderer::RenderEngine::Scalar;
    } else if (engineName.starts_with("lanes:")) {
        for (const renderer::LaneTarget& target : renderer::LaneTargets()) {
            if (engineName.substr(6) == target.Name && target.Supported) {
                laneCode = target.Function;
            }
        }
        if (laneCode == nullptr) {
            return Refuse("this processor does not run " + engineName.substr(6));
        }
    } else if (engineName != "lanes") {
        return Refuse("unknown engine " + engineName);
    }
    arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    driver::Settings settings;
    if (std::optional<int> status =
            driver::SettleCommandLine(static_cast<int>(pointers.size()), pointers.data(), settings)) {
        return *status;
    }
    SeededCrew crew(seed, engine, laneCode);
    return driver::RunSequence(settings, crew);
}
