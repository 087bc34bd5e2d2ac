// SPDX-License-Identifier: Apache-2.0
// Loading a scene file from start to a built world, in the steps of the run sequence: reading
// and decoding the file together (the text is decoded as it is read), then CreateWorld. Each step is timed by
// the wall clock and in processor time (user and system, which a busy machine inflates
// less), and the process's peak resident memory is taken at the end.
//
//   tessel_load_bench scene.json
//
// Prints one line of key=value pairs for bench/run_load_bench.py. A file that is refused is
// measured up to its error.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "driver/processors.h"
#include "driver/scene_loader.h"
#include "objects/scene_decoder.h"
#include "renderer/renderer.h"
#include "search/sphere_hierarchy.h"

namespace {

struct Clock {
    double Wall;
    double Processor;
};

Clock Now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The resident memory now, from /proc (Linux, where the benchmarks run).
long ResidentKib() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Print(const char* name, Clock from, Clock to) {
    std::printf("%s_s=%.4f %s_cpu_s=%.4f ", name, to.Wall - from.Wall, name, to.Processor - from.Processor);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s scene.json\n", argv[0]);
        return 2;
    }
    const Clock start = Now();
    objects::SceneConfig sceneConfig;
    common::MaybeError error = driver::loadSpheresFromJSON(argv[1], sceneConfig);
    const Clock decoded = Now();
    Print("decode", start, decoded);
    if (error) {
        Print("total", start, decoded);
        std::printf("refused=1 peak_kib=%ld\n", PeakKib());
        std::fprintf(stderr, "%s\n", error->Text.substr(0, 300).c_str());
        return 0;
    }
    const std::size_t spheres = sceneConfig.Spheres.Size();
    // On every processor, as a run at the default -p builds it.
    const std::int64_t threads = driver::AvailableProcessors();
    const renderer::WorldAndCamera world = renderer::CreateWorld(std::move(sceneConfig), threads);
    const Clock built = Now();
    const long peak = PeakKib();
    std::printf("world_resident_kib=%ld ", ResidentKib());
    const search::SphereHierarchy& hierarchy = *world.World->Hierarchy;
    std::printf("hierarchy_kib=%zu hierarchy_nodes=%lld hierarchy_leaves=%lld ", hierarchy.Bytes() / 1024,
                static_cast<long long>(hierarchy.InnerNodeCount()), static_cast<long long>(hierarchy.LeafCount()));
    Print("world", decoded, built);
    Print("total", start, built);
    // The hierarchy alone, built again from the world's own arrays, so that its share of
    // CreateWorld shows; after the peak of the load is taken.
    {
        const Clock before = Now();
        const search::SphereHierarchy again(hierarchy.CenterX, hierarchy.CenterY, hierarchy.CenterZ, hierarchy.Radius,
                                            threads);
        Print("hierarchy", before, Now());
    }
    std::printf("spheres=%zu peak_kib=%ld\n", spheres, peak);
    return 0;
}
