// SPDX-License-Identifier: Apache-2.0
#pragma once

// What tessel-check finds in one scene file: tessel's own verdict on loading it, and the
// things that load without complaint but are almost certainly mistakes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace check {

// One warning: where it is (1-based line and column, in bytes), the field it concerns
// (`Spheres[2].Material.Fuzz`) and what to do about it.
struct Finding {
    std::size_t Line = 1;
    std::size_t Column = 1;
    std::string Path;
    std::string Message;
};

struct MaterialCounts {
    std::size_t Lambertian = 0;
    std::size_t Metal = 0;
    std::size_t Dielectric = 0;
    std::size_t None = 0;  // a MaterialType other than 0, 1 and 2
};

struct SceneReport {
    // Tessel's own error when the scene does not load; the findings then cover what could
    // still be read (unknown keys often explain the error).
    common::MaybeError LoadError;
    std::vector<Finding> Findings;  // in the order of the text
    std::size_t Spheres = 0;
    MaterialCounts Materials;
};

// Checks the scene file `path`: loads it as tessel does, then looks for likely mistakes.
SceneReport CheckSceneFile(const std::string& path);

// The report as lines: tessel's error when the scene does not load, a line per finding
// ("scene.json:4:7: Spheres[0].Radious: ..."), then a summary line.
std::string ReportText(std::string_view path, const SceneReport& report);

// 0 when every scene loads without findings, 1 when some have findings, 2 when any fails to
// load.
int ExitStatus(const std::vector<SceneReport>& reports);

}  // namespace check
