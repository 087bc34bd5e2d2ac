// SPDX-License-Identifier: Apache-2.0
#include "objects/scene_decoder.h"

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/quote.h"
#include "json/text.h"

namespace objects {

namespace {

constexpr std::array<std::string_view, 1> sceneKeys{"Spheres"};
constexpr std::array<std::string_view, 3> sphereKeys{"Material", "Center", "Radius"};
constexpr std::array<std::string_view, 4> materialKeys{"MaterialType", "Color", "Fuzz", "RefractiveIndex"};
constexpr std::array<std::string_view, 3> vectorKeys{"X", "Y", "Z"};

// A sphere with a coloured material written without white space and with short numbers:
// {"Center":{"X":1,"Y":0,"Z":1},"Radius":1,"Material":{"MaterialType":0,"Color":{"X":1,"Y":1,"Z":1}}},
constexpr std::uint64_t compactSphereBytes = 100;

// Longest excerpt of a number literal quoted in a message.
constexpr std::size_t excerptLimit = 40;

// "scene.json: <message>"
std::string InFile(std::string_view source, const std::string& message) {
    return source.empty() ? message : common::PlainOrQuoted(source) + ": " + message;
}

// "scene.json:3:17: <message>", a position as compilers write it.
std::string AtPosition(std::string_view source, json::TextPosition at, const std::string& message) {
    std::string position = std::to_string(at.Line) + ":" + std::to_string(at.Column);
    return source.empty() ? position + ": " + message : common::PlainOrQuoted(source) + ":" + position + ": " + message;
}

// The place of a value in the file, as messages name it: Spheres[2].Material.Fuzz. Each step
// lives on the stack of the function decoding it; the text is made only for a message.
struct Path {
    const Path* Parent = nullptr;
    std::string_view Field;  // empty for an element of an array
    std::size_t Index = 0;

    std::string Text() const {
        std::string before = Parent ? Parent->Text() : std::string();
        if (Field.empty()) {
            return before + "[" + std::to_string(Index) + "]";
        }
        return before.empty() ? std::string(Field) : before + "." + std::string(Field);
    }
};

// A sphere as its element writes it: "Center" and "Radius" as they stand, "Material" as a
// record from which the sphere's material is made once the element has been read.
struct SphereElement {
    calc::Vec3 Center;
    double Radius = 0;
    Material Record;
};

// Decodes the records of a scene as the stream meets them, into sphere values. Each function
// takes the first event of one value, decodes the value into its field, and returns false on
// the first error, which it keeps, or when the stream fails; keys are taken in document
// order, so a later duplicate is decoded over the earlier one.
class Decoder {
public:
    Decoder(json::JsonStream& stream, std::string_view source) : in_(stream), source_(source) {}

    common::MaybeError TakeError() { return std::move(error_); }

    bool Scene(SphereValues& spheres) {
        const json::JsonEvent value = in_.Next();
        if (IsNull(value)) {
            return true;
        }
        if (value != json::JsonEvent::BeginObject) {
            return WrongKind(nullptr, "an object", value);
        }
        return Fields(SceneRecord::Scene, nullptr, [&](int, json::JsonEvent field, const Path* path) {
            return Spheres(field, spheres, path);
        });
    }

private:
    bool IsNull(json::JsonEvent event) const {
        return event == json::JsonEvent::Scalar && in_.Kind() == json::JsonKind::Null;
    }

    // What a message says was found where another kind of value belongs: the value whose first
    // event the stream returned last.
    std::string Found() const {
        switch (in_.Kind()) {
            case json::JsonKind::Null: return "null";
            case json::JsonKind::True: return "true";
            case json::JsonKind::False: return "false";
            case json::JsonKind::String: return "a string";
            case json::JsonKind::Array: return "an array";
            case json::JsonKind::Object: return "an object";
            case json::JsonKind::Number: break;
        }
        std::string_view literal = in_.Literal();
        if (literal.size() > excerptLimit) {
            return std::string(literal.substr(0, excerptLimit)) + "...";
        }
        return std::string(literal);
    }

    // The members of the object just begun: calls `decodeField(index, first event of the
    // value, path)` for each member whose key reaches a field of `record`; the others are
    // skipped, whatever they hold.
    template <class DecodeField>
    bool Fields(SceneRecord record, const Path* path, DecodeField decodeField) {
        std::span<const std::string_view> keys = FieldKeys(record);
        while (true) {
            const json::JsonEvent event = in_.Next();
            if (event != json::JsonEvent::Key) {
                return event == json::JsonEvent::EndObject;
            }
            // Most keys hold no escape, and are compared as they stand.
            const int index = in_.Escaped() ? FieldIndex(record, json::DecodeString(in_.Literal()))
                                            : FieldIndex(record, in_.Literal());
            const json::JsonEvent value = in_.Next();
            if (index < 0) {
                if (!in_.Skip(value)) {
                    return false;
                }
                continue;
            }
            Path fieldPath{path, keys[static_cast<std::size_t>(index)]};
            if (!decodeField(index, value, &fieldPath)) {
                return false;
            }
        }
    }

    // A later list replaces an earlier one, and null leaves none.
    bool Spheres(json::JsonEvent value, SphereValues& spheres, const Path* path) {
        if (IsNull(value)) {
            spheres.Clear();
            return true;
        }
        if (value != json::JsonEvent::BeginArray) {
            return WrongKind(path, "an array", value);
        }
        spheres.Clear();
        std::size_t index = 0;
        while (true) {
            const json::JsonEvent element = in_.Next();
            if (element == json::JsonEvent::EndArray) {
                return true;
            }
            Path elementPath{path, {}, index++};
            SphereElement sphere;
            if (!Sphere(element, sphere, &elementPath) || !AddSphere(sphere, spheres, &elementPath)) {
                return false;
            }
        }
    }

    // The decoding of one element of "Spheres" (the sphere's UnmarshalJSON).
    bool Sphere(json::JsonEvent value, SphereElement& sphere, const Path* path) {
        if (value != json::JsonEvent::BeginObject) {
            return WrongKind(path, "a sphere object", value);
        }
        return Fields(SceneRecord::Sphere, path, [&](int index, json::JsonEvent field, const Path* fieldPath) {
            switch (index) {
                case 0: return MaterialRecord(field, sphere.Record, fieldPath);
                case 1: return Vector(field, sphere.Center, fieldPath);
                default: return Number(field, sphere.Radius, fieldPath);
            }
        });
    }

    // The sphere with the material its record makes, as that material's object holds it.
    bool AddSphere(const SphereElement& sphere, SphereValues& spheres, const Path* path) {
        const Material& record = sphere.Record;
        auto needColor = [&](std::string_view kind) {
            return Fail(path, "this sphere's material (type " + std::to_string(record.MaterialType) + ", " +
                                  std::string(kind) + ") needs a \"Color\"");
        };
        switch (record.MaterialType) {
            case 0:
                if (!record.Albedo) {
                    return needColor("Lambertian");
                }
                spheres.AddLambertian(sphere.Center, sphere.Radius, *record.Albedo);
                break;
            case 1:
                if (!record.Albedo) {
                    return needColor("Metal");
                }
                spheres.AddMetal(sphere.Center, sphere.Radius, *record.Albedo, record.Fuzz);
                break;
            case 2:
                spheres.AddDielectric(sphere.Center, sphere.Radius, record.RefractiveIndex);
                break;
            default:
                // An unknown type is no error: the sphere simply has no material.
                spheres.AddAbsorbing(sphere.Center, sphere.Radius);
                break;
        }
        return true;
    }

    // A repeated "Material" is decoded into the same record; null leaves it as it is.
    bool MaterialRecord(json::JsonEvent value, Material& record, const Path* path) {
        if (IsNull(value)) {
            return true;
        }
        if (value != json::JsonEvent::BeginObject) {
            return WrongKind(path, "an object", value);
        }
        return Fields(SceneRecord::Material, path, [&](int index, json::JsonEvent field, const Path* fieldPath) {
            switch (index) {
                case 0: return Integer(field, record.MaterialType, fieldPath);
                case 1: return Color(field, record.Albedo, fieldPath);
                case 2: return Number(field, record.Fuzz, fieldPath);
                default: return Number(field, record.RefractiveIndex, fieldPath);
            }
        });
    }

    // Null makes the colour absent; a repeated "Color" is read into the colour already there.
    bool Color(json::JsonEvent value, std::optional<calc::Vec3>& color, const Path* path) {
        if (IsNull(value)) {
            color.reset();
            return true;
        }
        if (value != json::JsonEvent::BeginObject) {
            return WrongKind(path, "an object", value);
        }
        if (!color) {
            color.emplace();
        }
        return VectorFields(*color, path);
    }

    bool Vector(json::JsonEvent value, calc::Vec3& vector, const Path* path) {
        if (IsNull(value)) {
            return true;
        }
        if (value != json::JsonEvent::BeginObject) {
            return WrongKind(path, "an object", value);
        }
        return VectorFields(vector, path);
    }

    bool VectorFields(calc::Vec3& vector, const Path* path) {
        return Fields(SceneRecord::Vector, path, [&](int index, json::JsonEvent field, const Path* fieldPath) {
            return Number(field, index == 0 ? vector.X : index == 1 ? vector.Y : vector.Z, fieldPath);
        });
    }

    bool Number(json::JsonEvent value, double& number, const Path* path) {
        if (IsNull(value)) {
            return true;
        }
        if (value != json::JsonEvent::Scalar || in_.Kind() != json::JsonKind::Number) {
            return WrongKind(path, "a number", value);
        }
        if (!json::ReadDouble(in_.Literal(), number)) {
            return Fail(path, "the number " + Found() + " is beyond the range of a double");
        }
        return true;
    }

    bool Integer(json::JsonEvent value, std::int64_t& integer, const Path* path) {
        if (IsNull(value)) {
            return true;
        }
        if (value != json::JsonEvent::Scalar || in_.Kind() != json::JsonKind::Number) {
            return WrongKind(path, "an integer", value);
        }
        switch (json::ReadInt64(in_.Literal(), integer)) {
            case json::Int64Reading::Read: return true;
            case json::Int64Reading::NotAnInteger: return WrongKind(path, "an integer", value);
            case json::Int64Reading::OutOfRange:
                return Fail(path, "the integer " + Found() + " is beyond the signed 64-bit range");
        }
        return true;
    }

    // A value of the wrong kind; nothing to report when the stream itself failed.
    bool WrongKind(const Path* path, std::string_view expected, json::JsonEvent found) {
        if (found == json::JsonEvent::Failed) {
            return false;
        }
        return Fail(path, "expected " + std::string(expected) + ", found " + Found());
    }

    bool Fail(const Path* path, const std::string& message) {
        error_ = common::Error{InFile(source_, (path ? path->Text() : "top-level value") + ": " + message)};
        return false;
    }

    json::JsonStream& in_;
    std::string_view source_;
    common::MaybeError error_;
};

}  // namespace

std::span<const std::string_view> FieldKeys(SceneRecord record) {
    switch (record) {
        case SceneRecord::Scene: return sceneKeys;
        case SceneRecord::Sphere: return sphereKeys;
        case SceneRecord::Material: return materialKeys;
        case SceneRecord::Vector: return vectorKeys;
    }
    return {};
}

int FieldIndex(SceneRecord record, std::string_view key) {
    std::span<const std::string_view> keys = FieldKeys(record);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (key == keys[i]) {
            return static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (json::SameKeyIgnoringCase(key, keys[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::size_t SpheresToReserve(std::uint64_t textBytes) {
    if (textBytes == 0) {
        return 0;
    }
    return static_cast<std::size_t>(textBytes / compactSphereBytes) + 1;
}

common::MaybeError DecodeScene(json::JsonStream& stream, std::string_view source, SphereValues& spheres,
                               std::uint64_t textBytes) {
    try {
        SphereValues decoded;
        try {
            decoded.Reserve(SpheresToReserve(textBytes));
        } catch (const std::bad_alloc&) {
            // The room is a guess, which may be too large for a limit on address space: the
            // arrays then grow as they fill.
            decoded = SphereValues{};
        }
        Decoder decoder(stream, source);
        bool done = decoder.Scene(decoded);
        if (done && stream.Next() != json::JsonEvent::End) {
            done = false;
        }
        if (!done) {
            // A syntax error anywhere counts before any other error: read on to the end.
            json::JsonEvent event = json::JsonEvent::Failed;
            if (common::MaybeError error = decoder.TakeError()) {
                while ((event = stream.Next()) != json::JsonEvent::End && event != json::JsonEvent::Failed) {
                }
                if (event == json::JsonEvent::End) {
                    return error;
                }
            }
            if (stream.SourceFailed()) {
                // The source knows why; it reports that itself.
                return common::Error{};
            }
            if (stream.LengthRead() == 0) {
                return common::Error{InFile(source, "syntax error: the file is empty")};
            }
            return common::Error{AtPosition(source, stream.ErrorPosition(), stream.SyntaxError().Description)};
        }
        spheres = std::move(decoded);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        // Everything decoded so far is gone by now, which leaves room for the message.
        return common::Error{InFile(source, "not enough memory for decoding the scene")};
    }
}

common::MaybeError UnmarshalSceneConfig(std::string_view data, std::string_view source, SceneConfig& scene) {
    json::JsonStream stream(data);
    SphereValues spheres;
    if (common::MaybeError error = DecodeScene(stream, source, spheres)) {
        return error;
    }
    try {
        scene = SpheresOf(spheres);
    } catch (const std::bad_alloc&) {
        return common::Error{InFile(source, "not enough memory for decoding the scene")};
    }
    return std::nullopt;
}

}  // namespace objects
