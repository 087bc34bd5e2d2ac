// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check/scene_check.h"

namespace {

constexpr std::string_view usage =
    "Usage: tessel-check SCENE.json...\n"
    "Loads each scene file as tessel does and reports what loads but is likely a mistake.\n"
    "Exit status: 0 clean, 1 warnings, 2 a scene does not load.\n";

void Write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty()) {
        Write(stderr, usage);
        return 2;
    }
    if (paths.size() == 1 && (paths[0] == "-h" || paths[0] == "-help" || paths[0] == "--help")) {
        Write(stdout, usage);
        return 0;
    }
    std::vector<check::SceneReport> reports;
    for (const std::string& path : paths) {
        reports.push_back(check::CheckSceneFile(path));
        Write(stdout, check::ReportText(path, reports.back()));
    }
    return check::ExitStatus(reports);
}
