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
#include "driver/arguments.h"
#include "driver/output_file.h"

namespace {

constexpr std::string_view usage =
    "Usage: tessel-check SCENE.json...\n"
    "Loads each scene file as tessel does and reports what loads but is likely a mistake.\n"
    "Exit status: 0 clean, 1 warnings, 2 a scene does not load.\n";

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

// The reports of the files in turn, or usage on request; returns the exit status.
int Run(const std::vector<std::string>& paths) {
    ReportOutput output;
    int status = 0;
    if (paths.size() == 1 && (paths[0] == "-h" || paths[0] == "-help" || paths[0] == "--help")) {
        output.Write(usage);
    } else {
        for (const std::string& path : paths) {
            status = std::max(status,
                              check::CheckSceneFile(path, [&](std::string_view text) { return output.Write(text); }));
            if (output.Failed()) {
                break;
            }
        }
    }
    if (!output.Finish()) {
        Write(stderr, "tessel-check: cannot write the report to standard output: " + output.Reason() + "\n");
        return 2;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    driver::LetFileSizeLimitFailWrites();
    try {
        // The program's name is not a scene.
        std::vector<std::string> paths = driver::CommandLineArguments(argc, argv);
        paths.erase(paths.begin(), paths.begin() + (paths.empty() ? 0 : 1));
        if (paths.empty()) {
            Write(stderr, usage);
            return 2;
        }
        return Run(paths);
    } catch (const std::bad_alloc&) {
        Write(stderr, "tessel-check: not enough memory\n");
        return 2;
    }
}
