// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check/scene_check.h"
#include "common/quote.h"
#include "driver/arguments.h"
#include "driver/command_line.h"
#include "driver/output_file.h"

namespace {

constexpr std::string_view usage =
    "Usage: tessel-check SCENE.json...\n"
    "Loads each scene file as tessel does and reports what loads but is likely a mistake.\n"
    "A SCENE that does not end in .json is read with .json added, as tessel reads -j.\n"
    "Options:\n"
    "  -h, -help, --help  show this text\n"
    "  --version          show the version\n"
    "  --                 take every later argument as a scene, also one that starts with -\n"
    "Exit status: 0 clean, 1 warnings, 2 a scene does not load.\n";

constexpr std::string_view version = "tessel-check " TESSEL_VERSION "\n";

void Write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// The report on standard output. A report that went nowhere would pass for a clean one, so the
// first failing write is kept with its reason: the check stops, and the failure is told.
class ReportOutput {
public:
    bool Write(std::string_view text) {
        if (error_ == 0 && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
            error_ = errno != 0 ? errno : EIO;
        }
        return error_ == 0;
    }

    // The last piece reaches the stream only here, and with it the last chance to fail.
    bool Finish() {
        errno = 0;
        if (std::fclose(stdout) != 0 && error_ == 0) {
            error_ = errno != 0 ? errno : EIO;
        }
        return error_ == 0;
    }

    bool Failed() const { return error_ != 0; }
    std::string Reason() const { return std::strerror(error_); }

private:
    int error_ = 0;
};

// The exit status once the output is closed: 2 when it could not be written, with the reason.
int Finish(ReportOutput& output, int status) {
    if (!output.Finish()) {
        Write(stderr, "tessel-check: cannot write the report to standard output: " + output.Reason() + "\n");
        return 2;
    }
    return status;
}

// What the command line asks for: a text to show (usage or version), or the scenes to check;
// or, for an option it does not know, the line that says so.
struct Request {
    std::string_view Shown;
    std::vector<std::string> Scenes;
    std::string Refusal;
};

Request ReadArguments(const std::vector<std::string>& arguments) {
    Request request;
    bool optionsEnd = false;
    for (const std::string& argument : arguments) {
        if (optionsEnd || argument == "-" || !argument.starts_with("-")) {
            request.Scenes.push_back(driver::CompletedScenePath(argument));
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "-h" || argument == "-help" || argument == "--help") {
            return {usage, {}, {}};
        } else if (argument == "--version") {
            return {version, {}, {}};
        } else {
            return {{},
                    {},
                    "tessel-check: " + common::PlainOrQuoted(argument) +
                        " is not an option; see tessel-check --help or --version\n"};
        }
    }
    return request;
}

// The reports of the scenes in turn; returns the exit status.
int Run(const std::vector<std::string>& scenes) {
    ReportOutput output;
    int status = 0;
    for (const std::string& scene : scenes) {
        status =
            std::max(status, check::CheckSceneFile(scene, [&](std::string_view text) { return output.Write(text); }));
        if (output.Failed()) {
            break;
        }
    }
    return Finish(output, status);
}

}  // namespace

int main(int argc, char** argv) {
    driver::LetFileSizeLimitFailWrites();
    try {
        // The program's name is not a scene.
        std::vector<std::string> arguments = driver::CommandLineArguments(argc, argv);
        arguments.erase(arguments.begin(), arguments.begin() + (arguments.empty() ? 0 : 1));
        const Request request = ReadArguments(driver::ExpandWildcards(std::move(arguments)));
        if (!request.Refusal.empty()) {
            Write(stderr, request.Refusal);
            return 2;
        }
        if (!request.Shown.empty()) {
            ReportOutput output;
            output.Write(request.Shown);
            return Finish(output, 0);
        }
        if (request.Scenes.empty()) {
            Write(stderr, usage);
            return 2;
        }
        return Run(request.Scenes);
    } catch (const std::bad_alloc&) {
        Write(stderr, "tessel-check: not enough memory\n");
        return 2;
    }
}
