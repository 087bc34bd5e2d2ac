// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

#include "calc/vec3.h"
#include "emitters/ray.h"
#include "simd/variant.h"

namespace testsupport {

// The lane engine's scatters (renderer/lane_scatter-inl.h), compiled for each instruction
// set as the engine compiles it, reached from outside the engine: for the tests that hold
// each of them to its scalar twin in material/ on the same cases.
enum class ScatterKind { Lambertian, Metal, Dielectric };

// One lane's inputs, those of the scalar Scatter: the incoming ray and the record's hit
// point, normal (facing the ray) and side; the metal's fuzz (as Metal limits it) or the
// glass's index.
struct ScatterCase {
    emitters::Ray In;
    calc::Vec3 HitPoint;
    calc::Vec3 Normal;
    bool FrontFace;
    double Fuzz;
    double RefIdx;
};

struct ScatterResult {
    bool Scatters;
    calc::Vec3 Direction;
};

// Scatters `count` cases of one kind, as many side by side as the instruction set has lanes,
// case k drawing from the stream of pixel k of `seed` (calc::PixelStream), as the lane
// engine's step draws: one ball for Lambertian and Metal, Dielectric's draw of its own.
using LaneScatter = void (*)(ScatterKind kind, const ScatterCase* cases, int count, std::uint64_t seed,
                             ScatterResult* results);
using LaneScatterVariant = simd::Variant<LaneScatter>;

// Every compiled variant, widest first, the portable one last.
std::vector<LaneScatterVariant> LaneScatterVariants();

}  // namespace testsupport
