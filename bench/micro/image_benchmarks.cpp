// SPDX-License-Identifier: Apache-2.0
// Writing the largest image tessel makes, 3840 x 2160: the formatting alone, and the whole
// way into a file as the run writes it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "calc/random.h"
#include "canvas/image.h"
#include "driver/output_file.h"

namespace {

constexpr std::int64_t width = 3840;
constexpr std::int64_t height = 2160;

// Colours spread over the whole range, with some beyond it, like a render's mean colours.
const std::vector<calc::Vec3>& LargestFrame() {
    static const std::vector<calc::Vec3> frame = [] {
        std::vector<calc::Vec3> pixels(static_cast<std::size_t>(width * height));
        for (calc::Vec3& pixel : pixels) {
            pixel = {calc::RandomDouble() * 1.1, calc::RandomDouble(), calc::RandomDouble() * 0.5};
        }
        return pixels;
    }();
    return frame;
}

void FormatLargestImage(benchmark::State& state) {
    const std::vector<calc::Vec3>& frame = LargestFrame();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        common::MaybeError error = canvas::WritePPMImage(
            [&bytes](std::string_view piece) -> common::MaybeError {
                bytes += piece.size();
                benchmark::DoNotOptimize(piece.data());
                return std::nullopt;
            },
            frame, width, height, 100);
        benchmark::DoNotOptimize(error);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(FormatLargestImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Into a file of the temporary folder, created, written and put in place as the run does it.
void WriteLargestImageFile(benchmark::State& state) {
    const std::vector<calc::Vec3>& frame = LargestFrame();
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/tessel-bench-image.ppm";
    for (auto _ : state) {
        std::unique_ptr<driver::OutputFile> file;
        if (common::MaybeError error = driver::OutputFile::Create(path, file)) {
            state.SkipWithError(error->Text.c_str());
            break;
        }
        common::MaybeError error = canvas::WritePPMImage([&file](std::string_view bytes) { return file->Write(bytes); },
                                                         frame, width, height, 100);
        if (error) {
            state.SkipWithError(error->Text.c_str());
            break;
        }
        if (common::MaybeError error = file->Commit()) {
            state.SkipWithError(error->Text.c_str());
            break;
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(WriteLargestImageFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
