// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

#include "check/nearest_key.h"

namespace {

constexpr std::array<std::string_view, 1> sceneKeys{"Spheres"};
constexpr std::array<std::string_view, 3> sphereKeys{"Center", "Radius", "Material"};
constexpr std::array<std::string_view, 4> materialKeys{"MaterialType", "Color", "Fuzz", "RefractiveIndex"};
constexpr std::array<std::string_view, 3> vectorKeys{"X", "Y", "Z"};

TEST(NearestKeyTest, SuggestsTheKeyMeant) {
    struct Case {
        std::string_view Written;
        std::span<const std::string_view> Known;
        std::optional<std::string_view> Expected;
    };
    const Case cases[] = {
        {"Radious", sphereKeys, "Radius"},  // a letter too many
        {"Sphere", sceneKeys, "Spheres"},   // a letter too few
        {"MaterialTyp", materialKeys, "MaterialType"},
        {"Centre", sphereKeys, "Center"},  // two letters swapped
        {"RefractionIndex", materialKeys, "RefractiveIndex"},
        {"colour", materialKeys, "Color"},
        {"Albedo", materialKeys, "Color"},       // another program's name for it
        {"Type", materialKeys, "MaterialType"},  // part of the key
        {"Index", materialKeys, "RefractiveIndex"},
        {"W", vectorKeys, std::nullopt},  // every letter is one edit from "X"
        {"Fuz", materialKeys, "Fuzz"},
        {"Index", vectorKeys, std::nullopt},   // "x" inside a longer word is no match
        {"Albedo", sphereKeys, std::nullopt},  // a synonym of a key not known here
        {"Brightness", materialKeys, std::nullopt},
        {"$schema", sceneKeys, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check::NearestKey(c.Written, c.Known), c.Expected) << c.Written;
    }
}

}  // namespace
