// SPDX-License-Identifier: Apache-2.0
// The materials' scatters and their lane twins (renderer/lane_scatter-inl.h), which reorder
// the work on purpose (one ball drawn for Lambertian and Metal, the direction's length and
// unit vector computed once a step): one table of cases run through the scalar Scatter and
// through every compiled instruction set of the lanes, from the same streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "calc/random.h"
#include "common/hitrecord.h"
#include "material/material.h"
#include "tests/support/lane_scatter.h"
#include "tests/support/same_bits.h"

namespace {

using calc::Vec3;
using testsupport::ScatterCase;
using testsupport::ScatterKind;

constexpr std::uint64_t seed = 20270104;

struct Twin {
    const char* Name;
    ScatterKind Kind;
    ScatterCase Case;
};

// A hit at (1, 0, 2) on a floor whose outward normal is +y (front) or a body's inside (back).
ScatterCase Floor(Vec3 direction, bool frontFace, double fuzz = 0, double refIdx = 1.5) {
    return {{{1 - direction.X, -direction.Y, 2 - direction.Z}, direction},
            {1, 0, 2},
            frontFace ? Vec3{0, 1, 0} : Vec3{0, -1, 0},
            frontFace,
            fuzz,
            refIdx};
}

const std::vector<Twin>& Cases() {
    static const std::vector<Twin> cases = {
        {"lambertian from above", ScatterKind::Lambertian, Floor({0.3, -1, 0.2}, true)},
        {"lambertian grazing", ScatterKind::Lambertian, Floor({1, -1e-9, 0}, true)},
        {"lambertian inside", ScatterKind::Lambertian, Floor({0, 1, 0}, false)},
        {"lambertian long direction", ScatterKind::Lambertian, Floor({300, -400, 0}, true)},
        {"mirror", ScatterKind::Metal, Floor({1, -1, 0}, true, 0)},
        {"mirror, unnormalised direction", ScatterKind::Metal, Floor({3, -4, 12}, true, 0)},
        {"fuzzy metal, blur may absorb", ScatterKind::Metal, Floor({1, -0.05, 0}, true, 1)},
        {"half fuzz", ScatterKind::Metal, Floor({-0.2, -1, 0.7}, true, 0.5)},
        {"metal seen from inside", ScatterKind::Metal, Floor({0.5, 1, 0}, false, 0.3)},
        {"glass entered head on", ScatterKind::Dielectric, Floor({0, -1, 0}, true)},
        {"glass entered at a slant", ScatterKind::Dielectric, Floor({1, -1, 0.5}, true)},
        {"glass left, refracting", ScatterKind::Dielectric, Floor({0.2, 1, 0}, false)},
        {"glass left beyond the critical angle", ScatterKind::Dielectric, Floor({1, 0.2, 0}, false)},
        {"glass of index below 1", ScatterKind::Dielectric, Floor({1, -0.3, 0}, true, 0, 0.7)},
        {"glass grazed", ScatterKind::Dielectric, Floor({1, -1e-12, 0}, true)},
    };
    return cases;
}

// The scalar Scatter of case k, from pixel k's stream.
testsupport::ScatterResult Reference(const Twin& twin, std::int64_t k) {
    std::unique_ptr<common::Material> material;
    switch (twin.Kind) {
        case ScatterKind::Lambertian: material = std::make_unique<material::Lambertian>(Vec3{0.5, 0.5, 0.5}); break;
        case ScatterKind::Metal:
            material = std::make_unique<material::Metal>(Vec3{0.5, 0.5, 0.5}, twin.Case.Fuzz);
            break;
        case ScatterKind::Dielectric: material = std::make_unique<material::Dielectric>(twin.Case.RefIdx); break;
    }
    common::HitRecord record;
    record.HitPoint = twin.Case.HitPoint;
    record.Normal = twin.Case.Normal;
    record.FrontFace = twin.Case.FrontFace;
    calc::StartPixelStream(seed, k);
    Vec3 attenuation;
    emitters::Ray scattered;
    const bool scatters = material->Scatter(twin.Case.In, record, attenuation, scattered);
    return {scatters, scattered.Direction};
}

TEST(ScatterTwins, EveryCompiledTargetScattersAsTheScalarMaterial) {
    // Each kind's cases go side by side, several vectors of them, each from a stream of its
    // own: pixel k of the table.
    for (ScatterKind kind : {ScatterKind::Lambertian, ScatterKind::Metal, ScatterKind::Dielectric}) {
        std::vector<ScatterCase> cases;
        std::vector<testsupport::ScatterResult> expected;
        std::vector<const char*> names;
        // The table three times over, so that every case meets several streams.
        for (int round = 0; round < 3; ++round) {
            for (const Twin& twin : Cases()) {
                if (twin.Kind == kind) {
                    expected.push_back(Reference(twin, static_cast<std::int64_t>(cases.size())));
                    cases.push_back(twin.Case);
                    names.push_back(twin.Name);
                }
            }
        }
        for (const testsupport::LaneScatterVariant& variant : testsupport::LaneScatterVariants()) {
            if (!variant.Supported) {
                continue;
            }
            std::vector<testsupport::ScatterResult> lanes(cases.size());
            variant.Function(kind, cases.data(), static_cast<int>(cases.size()), seed, lanes.data());
            for (std::size_t k = 0; k < cases.size(); ++k) {
                EXPECT_EQ(lanes[k].Scatters, expected[k].Scatters) << variant.Name << ": " << names[k];
                EXPECT_TRUE(testsupport::SameBits(lanes[k].Direction, expected[k].Direction))
                    << variant.Name << ": " << names[k] << ", lanes " << lanes[k].Direction.String() << ", scalar "
                    << expected[k].Direction.String();
            }
        }
    }
}

// The table reaches what it is for: a metal absorbs, a glass reflects and another refracts.
TEST(ScatterTwins, TheTableReachesAbsorptionReflectionAndRefraction) {
    bool absorbed = false;
    for (std::int64_t k = 0; k < 16 && !absorbed; ++k) {
        absorbed = !Reference(Cases()[6], k).Scatters;
    }
    EXPECT_TRUE(absorbed) << "fuzzy metal, blur may absorb";
    // Beyond the critical angle the glass reflects back inside, whatever it draws.
    EXPECT_EQ(Reference(Cases()[12], 0).Direction, (Vec3{1, -0.2, 0}));
    // Head on, it mostly refracts straight on into the body.
    EXPECT_EQ(Reference(Cases()[9], 0).Direction, (Vec3{0, -1, 0}));
}

}  // namespace
