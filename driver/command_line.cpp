// SPDX-License-Identifier: Apache-2.0
#include "driver/command_line.h"

#include "calc/math_utils.h"
#include "common/quote.h"
#include "driver/console.h"
#include "driver/default_paths.h"
#include "driver/option_parser.h"
#include "driver/processors.h"

namespace driver {

namespace {

constexpr std::int64_t defaultThreads = 4;
constexpr std::int64_t defaultWidth = 1200;
constexpr std::int64_t defaultHeight = 800;

std::int64_t ClampToInteger(std::int64_t value, double min, double max) {
    return static_cast<std::int64_t>(calc::Clamp(static_cast<double>(value), min, max));
}

}  // namespace

std::string CompletedScenePath(std::string given) {
    if (!given.ends_with(".json")) {
        given += ".json";
    }
    return given;
}

std::optional<int> SettleCommandLine(int argc, const char* const* argv, Settings& settings) {
    const std::int64_t available = AvailableProcessors();
    const std::string_view program = argc > 0 ? argv[0] : "";

    OptionSet options;
    options.AddText("fn", &settings.Filename, std::string(defaultImagePath),
                    R"(Path to save file to e.g. C:\Users\image_name or .\created_images\default.ppm)");
    options.AddText("j", &settings.JsonFilePath, std::string(defaultScenePath),
                    "Give the path to a json-file, which gives the 2D scene which will be processed by the ray tracer");
    options.AddInteger("p", &settings.NumProcesses, available, "Number of processes for parallelism");
    // Rendering splits every band of rows among the thread-level tasks, so it needs one at least.
    options.AddInteger("t", &settings.NumThreads, defaultThreads, "Number of threads for parallelism", 1);
    options.AddInteger("wi", &settings.Width, defaultWidth, "Width of the processed image");
    options.AddInteger("hi", &settings.Height, defaultHeight, "Height of the processed image");

    const ParseOutcome outcome =
        options.Parse(std::span<const char* const>(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0));
    switch (outcome.Result) {
        case ParseOutcome::Kind::Help: WriteStderr(options.Usage(program)); return 0;
        case ParseOutcome::Kind::Bad: WriteStderr(outcome.Message + "\n" + options.Usage(program)); return 2;
        case ParseOutcome::Kind::Parsed: break;
    }

    // Asking for no processes, or for more than there are, means all of them. A negative
    // count passes on unchanged (it renders nothing), and the limit is then every processor.
    if (settings.NumProcesses == 0 || settings.NumProcesses > available) {
        settings.NumProcesses = available;
    }
    settings.ProcessorLimit = settings.NumProcesses >= 1 ? settings.NumProcesses : available;

    settings.Width = ClampToInteger(settings.Width, 128, 3840);
    settings.Height = ClampToInteger(settings.Height, 128, 2160);

    settings.JsonFilePath = CompletedScenePath(std::move(settings.JsonFilePath));
    settings.SceneIsDefault = settings.JsonFilePath == defaultScenePath;

    if (settings.Filename.size() < 2) {
        WriteStderr("panic: Filename must be atleast two characters long!\n\nthe output path " +
                    common::QuoteText(settings.Filename) +
                    " given with -fn is shorter than two bytes; stopped before reading or writing any file\n");
        return 2;
    }
    // Names of two to four bytes are kept as given, whatever they end in.
    if (settings.Filename.size() > 4 && !settings.Filename.ends_with(".ppm")) {
        settings.Filename += ".ppm";
    }
    return std::nullopt;
}

}  // namespace driver
