// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/quote.h"
#include "driver/scene_loader.h"
#include "material/material.h"
#include "objects/scene_config.h"
#include "objects/scene_decoder.h"
#include "tests/support/files.h"
#include "tests/support/scene_objects.h"

namespace {

using calc::Vec3;

// Decodes scene texts, good and bad, and compares the spheres, the error messages or the reported
// events with what is written out here. Good and bad texts take two routes: through a file and
// driver::loadSpheresFromJSON, and through a stream that hands out three bytes at a time, so the
// outcome must not depend on how the text arrives. Decoded values are turned into sphere objects
// by testsupport::SpheresOf and then compared field by field. The last tests attach a listener to
// DecodeScene and check the order and byte offsets of what it hears.
enum class Kind { None, Lambertian, Metal, Dielectric };

// The defaults match what a sphere gets for fields its text leaves out, so a bare {} in a case
// stands for a sphere at the origin with radius 0 and no material.
struct ExpectedSphere {
    Vec3 Center;
    double Radius = 0;
    Kind Material = Kind::None;
    Vec3 Albedo;           // Lambertian and Metal
    double Parameter = 0;  // Metal: fuzz; Dielectric: refractive index
};

// The albedo stays empty because ExpectSpheres does not compare it for a dielectric.
ExpectedSphere Glass(Vec3 center, double radius, double index) { return {center, radius, Kind::Dielectric, {}, index}; }

// A failed ASSERT leaves this function but not its caller, so a test goes on with its next check
// after a mismatch here. The count is compared first because the loop indexes both lists by the
// same number.
void ExpectSpheres(const testsupport::ObjectScene& scene, const std::vector<ExpectedSphere>& expected) {
    ASSERT_EQ(scene.Spheres.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("sphere " + std::to_string(i));
        const objects::Sphere& sphere = scene.Spheres[i];
        const ExpectedSphere& want = expected[i];
        EXPECT_EQ(sphere.Center, want.Center) << sphere.Center.String();
        // Equality takes -0 for 0; the sign of a zero read from the file must survive too.
        auto signs = [](Vec3 v) { return std::array{std::signbit(v.X), std::signbit(v.Y), std::signbit(v.Z)}; };
        EXPECT_EQ(signs(sphere.Center), signs(want.Center));
        EXPECT_EQ(sphere.Radius, want.Radius);
        switch (want.Material) {
            // A sphere without a material must hold a null pointer; a material of some other class
            // would not do.
            case Kind::None: EXPECT_EQ(sphere.Material, nullptr); break;
            case Kind::Lambertian: {
                // The cast gives null both for a missing material and for one of another class, so
                // the ASSERT has to stand before the albedo is read.
                auto* lambertian = dynamic_cast<const material::Lambertian*>(sphere.Material.get());
                ASSERT_NE(lambertian, nullptr);
                EXPECT_EQ(lambertian->Albedo, want.Albedo) << lambertian->Albedo.String();
                break;
            }
            case Kind::Metal: {
                auto* metal = dynamic_cast<const material::Metal*>(sphere.Material.get());
                ASSERT_NE(metal, nullptr);
                EXPECT_EQ(metal->Albedo, want.Albedo) << metal->Albedo.String();
                // The comparison is exact, so a fuzz of 3 in the text has to arrive as 1 and not
                // merely near it.
                EXPECT_EQ(metal->Fuzz, want.Parameter);
                break;
            }
            case Kind::Dielectric: {
                auto* dielectric = dynamic_cast<const material::Dielectric*>(sphere.Material.get());
                ASSERT_NE(dielectric, nullptr);
                EXPECT_EQ(dielectric->RefIdx, want.Parameter);
                break;
            }
        }
    }
}

// The spheres of the scene file `path` as tessel loads them, an object each.
common::MaybeError LoadSpheres(const std::string& path, testsupport::ObjectScene& scene) {
    objects::SceneConfig sceneConfig;
    // On an error the function returns before `scene` is assigned, so the caller's scene keeps
    // what it held.
    if (common::MaybeError error = driver::loadSpheresFromJSON(path, sceneConfig)) {
        return error;
    }
    scene = testsupport::SpheresOf(sceneConfig.Spheres);
    return std::nullopt;
}

// A stream of `text` as it arrives three bytes at a time, so that every token of a short
// scene straddles the pieces somewhere.
std::unique_ptr<json::JsonStream> InPieces(const std::string& text) {
    // The lambda holds `text` by reference and keeps its own read position, so the string must
    // outlive the stream, and each call of InPieces starts again at the first byte.
    return std::make_unique<json::JsonStream>(
        [&text, at = std::size_t{0}](std::span<char> into, std::size_t& got) mutable {
        // The smallest of three limits: the piece size, the room in the buffer and the bytes left.
        // A text of eight bytes arrives as 3, 3 and 2; a further call gets 0 and still returns
        // true, so the end of the text is told by the count and not by a failure.
        got = std::min({std::size_t{3}, into.size(), text.size() - at});
        std::memcpy(into.data(), text.data() + at, got);
        at += got;
        return true;
        },
        3);
}

// The counterpart of LoadSpheres without a file: `source` is just the name that driver::LoadError
// puts into the message, and nothing is opened.
common::MaybeError DecodeInPieces(const std::string& text, const std::string& source, objects::SphereValues& spheres) {
    std::unique_ptr<json::JsonStream> pieces = InPieces(text);
    json::JsonStream& stream = *pieces;
    // Called without the length of the text, unlike in the test about reserved room, so the
    // default for that argument is covered as well.
    if (std::optional<objects::SceneFault> fault = objects::DecodeSphereValues(stream, spheres)) {
        return driver::LoadError(source, *fault);
    }
    return std::nullopt;
}

// `depth` arrays nested around `inner`.
std::string Nested(int depth, const std::string& inner) {
    // Nested(2, "1") gives [[1]]. An empty `inner` leaves the innermost array empty.
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

struct GoodCase {
    std::string Name;
    std::string Text;
    std::vector<ExpectedSphere> Spheres;
};

// Each text is decoded from a file and again in pieces, and both results must match the same
// expected spheres. The ASSERTs on errors end the whole function, so after a text that is refused
// the later cases are not run.
void ExpectLoads(const std::vector<GoodCase>& cases) {
    testsupport::TempDir dir;
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The same path serves all cases; each write replaces the text of the case before.
        std::string path = dir.File("scene.json");
        testsupport::WriteFile(path, c.Text);
        testsupport::ObjectScene scene;
        common::MaybeError error = LoadSpheres(path, scene);
        ASSERT_FALSE(error) << error->Text;
        ExpectSpheres(scene, c.Spheres);
        objects::SphereValues inPieces;
        ASSERT_FALSE(DecodeInPieces(c.Text, path, inPieces));
        ExpectSpheres(testsupport::SpheresOf(inPieces), c.Spheres);
    }
}

// Duplicates merge inside objects but not inside the list. Center {"X":1} followed by {"Y":2}
// gives (1, 2, 0), and a second Material with just a Color of {"Z":1} and a Fuzz keeps type 1 and
// turns the colour (1, 0, 0) into (1, 0, 1). A second sphere list, in contrast, drops the spheres
// of the first.
TEST(SceneFile, DecodesByTheFileRules) {
    // A dielectric needs no colour, so this is the shortest way to a sphere that loads when a case
    // is about something else.
    const std::string glass = R"("Material":{"MaterialType":2,"RefractiveIndex":1.5})";
    const std::vector<GoodCase> cases = {
        {"empty object", "{}", {}},
        {"empty list", R"({"Spheres":[]})", {}},
        {"null list", R"({"Spheres":null})", {}},
        {"top-level null", " null\n", {}},
        {"center with X only",
         R"({"Spheres":[{"Center":{"X":1},"Radius":2,)" + glass + "}]}",
         {Glass({1, 0, 0}, 2, 1.5)}},
        {"keys in any letter case",
         R"({"spheres":[{"center":{"x":1,"y":2,"z":3},"RADIUS":2,"material":{"materialtype":1,"COLOR":{"X":0.5},"fuzz":0.25}}]})",
         {{{1, 2, 3}, 2, Kind::Metal, {0.5, 0, 0}, 0.25}}},
        {"letters that fold to ASCII and escapes",
         "{\"\\u017fpheres\":[{\"Radiu\xC5\xBF\":3,\"Radi\\u0075s\":4," + glass + "}]}",
         {Glass({}, 4, 1.5)}},
        {"a key that differs from one of ours only in a letter outside ASCII reaches nothing",
         "{\"Spheres\":[{\"Radius\":1,\"Radiu\xC5\xA1\":2," + glass + "}]}",
         {Glass({}, 1, 1.5)}},
        {"metal fuzz above 1 is limited, absent fuzz is 0",
         R"({"Spheres":[{"Material":{"MaterialType":1,"Color":{"Y":1},"Fuzz":3}},
                        {"Material":{"MaterialType":1,"Color":{"Z":1}}}]})",
         {{{}, 0, Kind::Metal, {0, 1, 0}, 1}, {{}, 0, Kind::Metal, {0, 0, 1}, 0}}},
        {"unknown material types give no material, colour or not",
         R"({"Spheres":[{"Material":{"MaterialType":7}},{"Material":{"MaterialType":-1,"Color":{"X":1}}},
                        {"Material":{"MaterialType":9223372036854775807}},{"Material":{"MaterialType":-9223372036854775808}}]})",
         {{}, {}, {}, {}}},
        {"unknown keys at every level, deep nesting and huge numbers among them",
         R"({"Camera":{"Fov":[1,{"a":null}]},"Albedo":1e999,"Spheres":[{"Albedo":[0.5],"Radius":1,"Spin":)" +
             Nested(100000, "1e999") + R"(,"Center":{"W":true,"X":2,"Big":)" + std::string(400, '9') +
             R"(},"Material":{"MaterialType":0,"Roughness":"x","Color":{"Alpha":"y","X":1}}}],"Tail":")" +
             std::string(1 << 20, 'z') + "\"}",
         {{{2, 0, 0}, 1, Kind::Lambertian, {1, 0, 0}}}},
        {"null keeps numbers, vectors and material objects",
         R"({"Spheres":[{"Center":{"X":1},"Center":null,"Radius":2,"Radius":null,
                         "Material":{"MaterialType":1,"Color":{"X":1,"X":null},"Fuzz":0.5,"Fuzz":null,"MaterialType":null},
                         "Material":null}]})",
         {{{1, 0, 0}, 2, Kind::Metal, {1, 0, 0}, 0.5}}},
        {"a later duplicate is decoded over the earlier one",
         R"({"Spheres":[{"Radius":1,"radius":2,"RADIUS":3,
                         "Center":{"X":1},"Center":{"Y":2},
                         "Material":{"MaterialType":1,"Color":{"X":1},"Fuzz":0.1},
                         "Material":{"Color":{"Z":1},"Fuzz":0.2}}]})",
         {{{1, 2, 0}, 3, Kind::Metal, {1, 0, 1}, 0.2}}},
        {"a repeated sphere list replaces the earlier one",
         R"({"Spheres":[{"Radius":1,)" + glass + "},{" + glass + R"(}],"spheres":[{"Radius":2,)" + glass + "}]}",
         {Glass({}, 2, 1.5)}},
        {"a null sphere list after a list leaves none", R"({"Spheres":[{)" + glass + R"(}],"Spheres":null})", {}},
        {"underflow reads as zero of its sign",
         R"({"Spheres":[{"Center":{"X":1e-400,"Y":-1e-400,"Z":4.9e-324},"Radius":1.7976931348623157e308,)" + glass +
             "}]}",
         {Glass({0, -0.0, 4.9e-324}, 1.7976931348623157e308, 1.5)}},
    };
    ExpectLoads(cases);
}

// The room set aside for spheres from the length of the text is a guess: none, too little,
// about right or far too much, the spheres are the same and in the same order.
TEST(SceneFile, TheRoomSetAsideForSpheresChangesNoSphere) {
    // The text is built by hand next to the expected list; both must grow in the same order, as
    // spheres are compared by index.
    std::string text = R"({"Spheres":[)";
    std::vector<ExpectedSphere> expected;
    for (int i = 0; i < 300; ++i) {
        const double x = i * 0.5;
        // Index and position change with `i`, so a sphere lost, doubled or moved would not match
        // its neighbour's values.
        const double index = 1 + i / 1000.0;
        // The comma goes before each sphere but the first, since a trailing comma would be refused
        // as a syntax error.
        text += (i > 0 ? "," : "") + std::string(R"({"Center":{"X":)") + std::to_string(x) +
                R"(,"Y":0,"Z":1},"Radius":0.25,"Material":{"MaterialType":2,"RefractiveIndex":)" +
                std::to_string(index) + "}}";
        // std::to_string keeps six decimals, and the double read back from them need not be the
        // one computed. Passing the expected value through the same text makes the exact
        // comparison hold.
        expected.push_back(Glass({std::stod(std::to_string(x)), 0, 1}, 0.25, std::stod(std::to_string(index))));
    }
    text += "]}";
    // These lengths are hints and, but for the third, untrue; the stream below holds the full text
    // each time.
    for (const std::uint64_t textBytes :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{text.size()}, std::uint64_t{100 * text.size()}}) {
        SCOPED_TRACE("room for " + std::to_string(objects::SpheresToReserve(textBytes)) + " spheres");
        // Decoding uses up the stream, so each hint needs a new one, and a new empty list beside
        // it.
        json::JsonStream stream(text);
        objects::SphereValues spheres;
        ASSERT_FALSE(objects::DecodeSphereValues(stream, spheres, textBytes));
        ExpectSpheres(testsupport::SpheresOf(spheres), expected);
    }
}

// Strings that other JSON readers take: bytes that are not UTF-8 and escaped surrogates
// without their partner read as U+FFFD, typically in keys and values nobody reads. Such a key
// reaches no field.
TEST(SceneFile, TakesStringsThatOtherReadersTake) {
    // Left open after "Radius": on purpose. Each case adds the number and closes the object, and
    // some put a further key in between.
    const std::string sphere = R"({"Material":{"MaterialType":2,"RefractiveIndex":1.5},"Radius":)";
    // In the cases with a damaged key, its value would show in the result if the key were taken
    // for a real one: "Radius" followed by the bytes ED A0 80 carries a 2, yet the radius must
    // stay 1. Likewise "Spheres" followed by FF carries a 5, which would be refused as a sphere
    // list.
    const std::vector<GoodCase> cases = {
        {"bytes that are not UTF-8 in a value",
         "{\"Name\":\"caf\xe9 \xff\xc3\",\"Spheres\":[" + sphere + "1}]}",
         {Glass({}, 1, 1.5)}},
        {"bytes that are not UTF-8 in keys",
         "{\"x\xff\":1,\"Spheres\":[" + sphere + "1,\"Radius\xed\xa0\x80\":2}]}",
         {Glass({}, 1, 1.5)}},
        {"a lone high surrogate, as JSON.stringify writes it",
         R"({"Comment":"\ud800","Spheres":[)" + sphere + "1}]}",
         {Glass({}, 1, 1.5)}},
        {"a lone low surrogate in a key, and a high one before another escape",
         R"({"\udc00":1,"Note":"\ud800\u0041\ud800\ud800","Spheres":[)" + sphere + "1}]}",
         {Glass({}, 1, 1.5)}},
        {"a key that reads as one of ours only through U+FFFD does not reach it",
         "{\"Spheres\xff\":5,\"Spheres\\udfff\":6,\"Spheres\":[" + sphere + "1}]}",
         {Glass({}, 1, 1.5)}},
    };
    ExpectLoads(cases);
}

TEST(SceneFile, DecodesTheExampleScene) {
    testsupport::ObjectScene scene;
    common::MaybeError error = LoadSpheres(testsupport::SourcePath("tests/fixtures/scenes/three_spheres.json"), scene);
    ASSERT_FALSE(error) << error->Text;
    // One sphere of each material class, compared in file order and with exact values.
    ExpectSpheres(scene, {Glass({0, 1, 0}, 1, 1.5),
                          {{-3, 0.5, 1}, 0.5, Kind::Lambertian, {0.8, 0.3, 0.3}},
                          {{3, 1, -1}, 1, Kind::Metal, {0.8, 0.8, 0.8}, 0.2}});
}

// Place and Fault are joined to form the start of the message, so Fault may stop early where the
// rest does not matter.
struct BadCase {
    std::string Name;
    std::string Text;
    std::string Place;  // "line:column", empty for a fault of the file as a whole
    std::string Fault;  // the words after the place, the start of them where the case says so
};

// What a fault of `text` says after the file's name, given in pieces, so that each place lies
// in a piece long gone by the time the fault is found.
std::string FaultInPieces(const std::string& text) {
    objects::SphereValues spheres;
    // The stream is a temporary and is gone after this line, while the fault is still formatted
    // below.
    std::optional<objects::SceneFault> fault = objects::DecodeSphereValues(*InPieces(text), spheres);
    // Spheres read before the fault must not be left in the list.
    EXPECT_EQ(spheres.Size(), 0u);
    // No case expects text that starts with "no fault", so a bad text that is accepted fails the
    // caller's comparison.
    return fault ? objects::FormatFault("", *fault) : "no fault";
}

// Lines and columns count from 1. In {"Spheres":5,} the wrong kind of value is at column 12 and
// the stray comma at column 13, yet the comma is reported, because a syntax error anywhere
// outranks faults of meaning.
TEST(SceneFile, RefusesBadFilesWithOneLineNamingTheCauseAndThePlace) {
    const std::string color = R"("Color":{"X":1})";
    // A material that needs no colour, after the fault a case is about.
    const std::string typeSeven = R"(,"Material":{"MaterialType":7})";
    // Texts that contain NUL bytes are built with an explicit length, since a string made from a
    // plain literal would end at the first NUL. The unclosed nesting keeps 150000 of 200000
    // brackets, that is 100000 opening and 50000 closing ones, so the text ends too early at
    // column 150001.
    const std::vector<BadCase> cases = {
        // Syntax: the whole text is checked before anything counts.
        {"empty file", "", "", "syntax error: the file is empty"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "1:1",
         "syntax error: the file starts with a byte-order mark; save it as UTF-8 without a byte-order mark"},
        {"UTF-16 without a mark, little-endian", std::string("{\0\"\0S\0", 6), "1:1",
         "the file is UTF-16 (little-endian, without a byte-order mark); save it as UTF-8"},
        {"UTF-16 without a mark, big-endian", std::string("\0{\0}", 4), "1:1",
         "the file is UTF-16 (big-endian, without a byte-order mark); save it as UTF-8"},
        {"white space only", " \n ", "2:2", "syntax error while parsing value: unexpected end of input"},
        {"trailing content", "{} {}", "1:4", "syntax error while parsing value: unexpected '{'; expected end of input"},
        {"line comment", "{}\n// note", "2:1", "syntax error: a \"//\" comment, which JSON does not allow; remove it"},
        {"block comment", "{\"Spheres\": /* none */ []}", "1:13",
         "syntax error: a \"/*\" comment, which JSON does not allow; remove it"},
        {"a slash that starts no comment", "{}\n/ note", "2:1", "syntax error while parsing value: invalid literal"},
        {"NUL byte after the value", std::string("{}\0", 3), "1:3", "syntax error: unexpected NUL byte"},
        {"trailing comma in an array", "{\n  \"Spheres\": [{},]\n}", "2:17",
         "syntax error: a comma after the last element of an array, before ']', which JSON does not allow; remove "
         "the comma"},
        {"trailing comma in an object", "{\"Spheres\": [],\n}", "1:15",
         "syntax error: a comma after the last member of an object, before '}', which JSON does not allow; remove "
         "the comma"},
        {"syntax error after a type error", R"({"Spheres":5,})", "1:13", "syntax error: a comma after the last member"},
        // "0" is a whole number, so the digit after it is where the text stops being JSON.
        {"a leading zero", R"({"Spheres":[{"Radius":01}]})", "1:24",
         "syntax error while parsing object: unexpected number literal; expected '}'"},
        {"a byte that is not UTF-8 outside strings", "{\"Spheres\":[]}\xff", "1:15",
         "syntax error while parsing value: invalid literal; expected end of input"},
        {"a surrogate escape without its four digits", R"({"Name":"\ud800\u12"})", "1:20",
         "syntax error while parsing value: invalid string: '\\u' must be followed by 4 hex digits"},
        {"a long string with a bad byte", "{\"x\":\"" + std::string(100000, 'a') + "\x01\"}", "1:100007",
         "syntax error while parsing value: invalid string: control character U+0001 (SOH) must be escaped to "
         "\\u0001"},
        {"unclosed deep nesting", Nested(100000, "").substr(0, 150000), "1:150001", "syntax error"},
        // Kinds of values, each named where its value starts.
        {"top-level array", "[]", "1:1", "top-level value: expected an object, found an array"},
        {"top-level string", "\n  \"scene\"", "2:3", "top-level value: expected an object, found a string"},
        {"sphere list as an object", R"({"Spheres":{}})", "1:12", "Spheres: expected an array, found an object"},
        {"sphere list as a number", R"({"Spheres":3})", "1:12", "Spheres: expected an array, found 3"},
        {"a null sphere", "{\"Spheres\":[{\"Material\":{\"MaterialType\":7}},\n null]}", "2:2",
         "Spheres[1]: expected a sphere object, found null"},
        {"a sphere as an array", R"({"Spheres":[[]]})", "1:13", "Spheres[0]: expected a sphere object, found an array"},
        {"centre as an array of three numbers", "{\"Spheres\":[{\n\"Center\": [1, -2.5, 3e0]" + typeSeven + "}]}",
         "2:11",
         "Spheres[0].Center: expected an object, found an array; write a vector as {\"X\": 1, \"Y\": -2.5, \"Z\": "
         "3e0}"},
        {"colour as an array of other things", R"({"Spheres":[{"Material":{"Color":[1,[2],3]}}]})", "1:34",
         "Spheres[0].Material.Color: expected an object, found an array; write a vector as {\"X\": \xE2\x80\xA6, "
         "\"Y\": \xE2\x80\xA6, \"Z\": \xE2\x80\xA6}"},
        {"coordinate as a boolean", R"({"Spheres":[{"Center":{"X":true})" + typeSeven + "}]}", "1:28",
         "Spheres[0].Center.X: expected a number, found true"},
        {"material type with a fraction", R"({"Spheres":[{"Material":{"MaterialType":1.0}}]})", "1:41",
         "Spheres[0].Material.MaterialType: expected an integer, found 1.0"},
        {"material type with an exponent", R"({"Spheres":[{"Material":{"MaterialType":1e0}}]})", "1:41",
         "Spheres[0].Material.MaterialType: expected an integer, found 1e0"},
        {"material type as a string", R"({"Spheres":[{"Material":{"MaterialType":"1"}}]})", "1:41",
         "Spheres[0].Material.MaterialType: expected an integer, found a string"},
        {"material type beyond 64 bits", R"({"Spheres":[{"Material":{"MaterialType":-9223372036854775809}}]})", "1:41",
         "Spheres[0].Material.MaterialType: the integer -9223372036854775809 is beyond the signed 64-bit range"},
        {"colour of the wrong kind where the type ignores it",
         R"({"Spheres":[{"Material":{"MaterialType":2,"Color":3}}]})", "1:51",
         "Spheres[0].Material.Color: expected an object, found 3"},
        {"number beyond a double", R"({"Spheres":[{"Radius":-1e309)" + typeSeven + "}]}", "1:23",
         "Spheres[0].Radius: the number -1e309 is beyond the range of a double"},
        {"long integer beyond a double", R"({"Spheres":[{"Radius":)" + std::string(400, '9') + typeSeven + "}]}",
         "1:23",
         "Spheres[0].Radius: the number 9999999999999999999999999999999999999999... is beyond the range of a double"},
        {"wrong kind in an earlier duplicate", R"({"Spheres":[{"Radius":"1","Radius":1)" + typeSeven + "}]}", "1:23",
         "Spheres[0].Radius: expected a number, found a string"},
        {"wrong kind in an earlier material", R"({"Spheres":[{"Material":[],"Material":{"MaterialType":2}}]})", "1:25",
         "Spheres[0].Material: expected an object, found an array"},
        // Materials that cannot be built, named at the sphere's start.
        {"sphere without a material", "{\"Spheres\":[{\"Material\":{\"MaterialType\":2}},\n  {\"Radius\":1}]}", "2:3",
         "Spheres[1]: this sphere's material (type 0, Lambertian) needs a \"Color\""},
        {"a material that cannot be made, before a fault inside its sphere",
         "{\"Spheres\":[\n {\"Center\":[1,2,3],\"Radius\":\"1\"}]}", "2:2",
         "Spheres[0]: this sphere's material (type 0, Lambertian) needs a \"Color\""},
        {"metal with a null colour", R"({"Spheres":[{"Material":{"MaterialType":1,)" + color + R"(,"Color":null}}]})",
         "1:13", "Spheres[0]: this sphere's material (type 1, Metal) needs a \"Color\""},
    };
    testsupport::TempDir dir;
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = dir.File("scene.json");
        testsupport::WriteFile(path, c.Text);
        // What was loaded before stays.
        objects::SceneConfig sceneConfig;
        // One sphere put in beforehand shows whether a failed load touches the configuration; the
        // count must still be 1 afterwards.
        sceneConfig.Spheres.AddAbsorbing({1, 2, 3}, 4);
        common::MaybeError error = driver::loadSpheresFromJSON(path, sceneConfig);
        // The text of the error is read below, so a file that loads by mistake has to end the test
        // here.
        ASSERT_TRUE(error);
        EXPECT_EQ(sceneConfig.Spheres.Size(), 1u);
        // A fault with a place reads "1:12: Spheres: expected an array, found 3" after the path
        // and a colon. One without a place follows the path after a colon and a space.
        const std::string placed = c.Place.empty() ? c.Fault : c.Place + ": " + c.Fault;
        EXPECT_TRUE(error->Text.starts_with(path + (c.Place.empty() ? ": " : ":") + placed))
            << error->Text.substr(0, 500);
        // The run says where every fault of the file is listed.
        EXPECT_TRUE(error->Text.ends_with("; check the whole file with: tessel-check " + path)) << error->Text;
        // The message has to stay on one line even when the text at fault contains line breaks or
        // control characters.
        EXPECT_EQ(error->Text.find_first_of("\r\n"), std::string::npos);
        // Some texts run to 100000 characters or more and one number to 400 digits, so what is
        // quoted from the file has to be cut short.
        EXPECT_LT(error->Text.size(), 500u);
        // The same place and words must come out when the text arrives in pieces, though there the
        // line and column can no longer be found by looking back at the whole text.
        EXPECT_TRUE(FaultInPieces(c.Text).starts_with(placed)) << FaultInPieces(c.Text).substr(0, 500);
    }
}

TEST(SceneFile, ATypeErrorInTheThirdOfFiveSpheresFailsTheWholeLoad) {
    std::string path = testsupport::SourcePath("tests/fixtures/scenes/five_spheres_bad_third.json");
    objects::SceneConfig sceneConfig;
    common::MaybeError error = driver::loadSpheresFromJSON(path, sceneConfig);
    ASSERT_TRUE(error);
    // The spheres before the faulty third one are dropped too; a load gives the full list or
    // nothing.
    EXPECT_EQ(sceneConfig.Spheres.Size(), 0u);
    // Paths count spheres from 0, so the third one is Spheres[2], while the line and column before
    // it count from 1.
    EXPECT_TRUE(error->Text.starts_with(path + ":5:39: Spheres[2].Radius: expected a number, found a string;"))
        << error->Text;
}

// Messages begin with the file's name as it stands when it shows plainly, and quoted and
// escaped when it would break the line or hide bytes.
TEST(SceneFile, NamesTheFileAsItShows) {
    testsupport::TempDir dir;
    for (const std::string name : {"sc\xC3\xA8ne.json", "two\nlines.json", "a\"quote.json"}) {
        std::string path = dir.File(name);
        // An empty array is valid JSON but no scene, so each file that could be written yields an
        // error that shows its name.
        if (!testsupport::WriteFile(path, "[]")) {
            // Windows allows neither line breaks nor quotes in names.
            continue;
        }
        objects::SceneConfig sceneConfig;
        common::MaybeError error = driver::loadSpheresFromJSON(path, sceneConfig);
        ASSERT_TRUE(error);
        std::string shown = common::PlainOrQuoted(path);
        // The shown name equals the path exactly when the name has neither a line break nor a
        // quote. The accented letter therefore stays as it is, and the other two names are
        // changed.
        EXPECT_EQ(shown == path, name.find_first_of("\n\"") == std::string::npos);
        EXPECT_TRUE(error->Text.starts_with(shown + ":1:1: top-level value: expected an object, found an array;"))
            << error->Text;
    }
}

TEST(SceneFile, UnreadableFilesNameThePathAndTheReason) {
    testsupport::TempDir dir;
    objects::SceneConfig sceneConfig;
    common::MaybeError missing = driver::loadSpheresFromJSON(dir.File("none.json"), sceneConfig);
    ASSERT_TRUE(missing);
    // The reason is the system's own.
    const std::string missingStart = "cannot open " + common::PlainOrQuoted(dir.File("none.json")) + ": ";
    // Taking the first part with substr works for a shorter message too, and on failure prints
    // both texts. The length check after it makes sure that some reason follows the colon, without
    // fixing its wording.
    EXPECT_EQ(missing->Text.substr(0, missingStart.size()), missingStart);
    EXPECT_GT(missing->Text.size(), missingStart.size());
    // A directory exists but holds no text to read, so the message must say "cannot read" and not
    // "cannot open".
    common::MaybeError folder = driver::loadSpheresFromJSON(dir.Path(), sceneConfig);
    ASSERT_TRUE(folder);
    const std::string folderStart = "cannot read " + common::PlainOrQuoted(dir.Path()) + ": ";
    EXPECT_EQ(folder->Text.substr(0, folderStart.size()), folderStart);
    EXPECT_GT(folder->Text.size(), folderStart.size());
    EXPECT_EQ(sceneConfig.Spheres.Size(), 0u);
}

}  // namespace

// Every event of a listener, a line each, as a test reads them.
class RecordingListener final : public objects::SceneListener {
public:
    // Offsets are in bytes from the start of the text, counted from 0: in {"Spheres":[ the key is
    // at 1 and the value at 11. The marks for null and duplicate can both follow, as for a
    // repeated radius that is null.
    void Field(const objects::FieldMet& field) override {
        Log(field.Path.Text() + " key@" + std::to_string(field.KeyOffset) + " value@" +
            std::to_string(field.ValueOffset) + (field.Null ? " null" : "") + (field.Duplicate ? " duplicate" : ""));
    }
    // `path` is null for a key of the top-level object, which is then logged without a prefix, as
    // in "unknown Tail". The record argument is left unnamed because the line does not use it.
    void UnknownKey(objects::SceneRecord, const objects::ScenePath* path, std::string_view key,
                    std::size_t keyOffset) override {
        Log("unknown " + (path ? path->Text() + "." : std::string()) + std::string(key) + " key@" +
            std::to_string(keyOffset));
    }
    // `written` is the number as the text spells it, so 1.50 keeps its last zero in the log.
    void OutOfRange(objects::SceneField, const objects::ScenePath& path, std::size_t valueOffset,
                    std::string_view written) override {
        Log("out of range " + path.Text() + " " + std::string(written) + "@" + std::to_string(valueOffset));
    }
    // A question mark stands for a value that could not be had, a dash for a colour or an offset
    // that is absent. A radius given as a string logs ?@104: no value, but a known position.
    void Sphere(const objects::SphereRead& sphere) override {
        // notWritten is a marker and not a position, so it must be told apart before the offset is
        // printed as a number.
        auto at = [](std::size_t offset) {
            return offset == objects::notWritten ? std::string("-") : std::to_string(offset);
        };
        Log("sphere " + sphere.Path.Text() + "@" + std::to_string(sphere.Offset) + " radius " +
            (sphere.Radius ? std::to_string(*sphere.Radius) : "?") + "@" + at(sphere.RadiusAt) + " kind " +
            (sphere.Kind ? std::string(objects::NameOf(*sphere.Kind)) : "?") + "@" + at(sphere.TypeAt) + " material@" +
            at(sphere.MaterialAt) + " colour " + (sphere.Color ? sphere.Color->String() : "-") + "@" +
            at(sphere.ColorAt));
    }
    void Fault(const objects::SceneFault& fault) override {
        Log("fault " + fault.Path + "@" + std::to_string(fault.Offset) + " " + fault.Message);
    }
    void Unfinished() override { Log("unfinished"); }

    // Lines are appended as the calls come in, so comparing the vector checks the order of events
    // as well as their content.
    std::vector<std::string> Events;

private:
    void Log(const std::string& line) { Events.push_back(line); }
};

// Runs the decoder on the whole text at once and returns the log; faults and an early end are
// found there as lines.
std::vector<std::string> Heard(const std::string& text) {
    json::JsonStream stream(text);
    RecordingListener listener;
    objects::DecodeScene(stream, listener);
    return listener.Events;
}

// The listener hears every field, null, duplicate and unknown key where the text has it, and
// a sphere once its element is read, with what its fields came to; past a value of the wrong
// kind it hears on, and of each such fault, past a syntax error it is told the text is
// unfinished.
TEST(SceneListener, HearsTheFileInTheOrderOfTheText) {
    // The two literals join into one string without a gap, so offsets run on across them: the
    // first is 94 bytes long and Spheres[1] starts at 94.
    const std::string scene =
        R"({"Spheres":[{"Radius":2,"radius":null,"Spin":1,"Material":{"MaterialType":7,"Color":{"X":1}}},)"
        R"({"Radius":"1","Material":{"MaterialType":1,"Color":{"X":1},"Fuzz":1.50}}],"Tail":0})";
    // A type or fuzz out of range is reported after the fields of its material and not at its own
    // field: type 7 at offset 74 comes after Color.X at 85. The null radius is heard as a
    // duplicate, but the sphere keeps the value 2 and the offset 22 of the first one.
    const std::vector<std::string> expected = {
        "Spheres key@1 value@11",
        "Spheres[0].Radius key@13 value@22",
        "Spheres[0].Radius key@24 value@33 null duplicate",
        "unknown Spheres[0].Spin key@38",
        "Spheres[0].Material key@47 value@58",
        "Spheres[0].Material.MaterialType key@59 value@74",
        "Spheres[0].Material.Color key@76 value@84",
        "Spheres[0].Material.Color.X key@85 value@89",
        "out of range Spheres[0].Material.MaterialType 7@74",
        "sphere Spheres[0]@12 radius 2.000000@22 kind no material@74 material@58 colour (1.000000, 0.000000, "
        "0.000000)@84",
        "Spheres[1].Radius key@95 value@104",
        "fault Spheres[1].Radius@104 expected a number, found a string",
        "Spheres[1].Material key@108 value@119",
        "Spheres[1].Material.MaterialType key@120 value@135",
        "Spheres[1].Material.Color key@137 value@145",
        "Spheres[1].Material.Color.X key@146 value@150",
        "Spheres[1].Material.Fuzz key@153 value@160",
        "out of range Spheres[1].Material.Fuzz 1.50@160",
        "sphere Spheres[1]@94 radius ?@104 kind Metal@135 material@119 colour (1.000000, 0.000000, 0.000000)@145",
        "unknown Tail key@168",
    };
    EXPECT_EQ(Heard(scene), expected);
    // Every fault as it is found: a material that cannot be made once its sphere is read.
    std::vector<std::string> faults;
    // Three faulty elements in one list: a number, a sphere without a material, and a sphere with
    // two wrong values and no material.
    for (const std::string& event : Heard(R"({"Spheres":[3,{"Radius":1},{"Center":[1],"Radius":"2"}]})")) {
        // Field and sphere events are left out, so the list below shows just the faults and their
        // order.
        if (event.starts_with("fault ")) {
            faults.push_back(event);
        }
    }
    // The order is that of finding, not of offsets: the missing colour of Spheres[2] belongs to
    // offset 27 but follows the faults at 37 and 50, since it is known once the sphere has been
    // read to its end. DecodeSphereValues differs here: for such a sphere it returns the fault at
    // the sphere's start, as a case of the bad files above shows.
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "fault Spheres[0]@12 expected a sphere object, found 3",
                          "fault Spheres[1]@14 this sphere's material (type 0, Lambertian) needs a \"Color\"",
                          "fault Spheres[2].Center@37 expected an object, found an array",
                          "fault Spheres[2].Radius@50 expected a number, found a string",
                          "fault Spheres[2]@27 this sphere's material (type 0, Lambertian) needs a \"Color\"",
                      }));
    // The text breaks off after the comma. Whatever was heard of the complete first sphere, the
    // last event has to say that the end was not reached.
    EXPECT_EQ(Heard(R"({"Spheres":[{"Radius":1}],)").back(), "unfinished");
}
