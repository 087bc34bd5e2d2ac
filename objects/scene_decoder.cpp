// SPDX-License-Identifier: Apache-2.0
#include "objects/scene_decoder.h"

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/quote.h"
#include "material/material.h"
#include "json/reader.h"
#include "json/text.h"

namespace objects {

namespace {

constexpr std::array<std::string_view, 1> sceneKeys{"Spheres"};
constexpr std::array<std::string_view, 3> sphereKeys{"Material", "Center", "Radius"};
constexpr std::array<std::string_view, 4> materialKeys{"MaterialType", "Color", "Fuzz", "RefractiveIndex"};
constexpr std::array<std::string_view, 3> vectorKeys{"X", "Y", "Z"};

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

// What a message says was found where another kind of value belongs.
std::string Found(json::JsonValue value) {
    switch (value.Kind()) {
        case json::JsonKind::Null: return "null";
        case json::JsonKind::True: return "true";
        case json::JsonKind::False: return "false";
        case json::JsonKind::String: return "a string";
        case json::JsonKind::Array: return "an array";
        case json::JsonKind::Object: return "an object";
        case json::JsonKind::Number: break;
    }
    std::string_view literal = value.Literal();
    if (literal.size() > excerptLimit) {
        return std::string(literal.substr(0, excerptLimit)) + "...";
    }
    return std::string(literal);
}

int FieldIndexOfRawKey(SceneRecord record, std::string_view rawKey) {
    // Most keys hold no escape, and are compared as they stand.
    if (rawKey.find('\\') == std::string_view::npos) {
        return FieldIndex(record, rawKey);
    }
    return FieldIndex(record, json::DecodeString(rawKey));
}

// Decodes the records of a scene from its tree. Each function decodes one value into its
// field and returns false on the first error, which it keeps; keys are taken in document
// order, so a later duplicate is decoded over the earlier one.
class Decoder {
public:
    explicit Decoder(std::string_view source) : source_(source) {}

    common::MaybeError TakeError() { return std::move(error_); }

    bool Scene(json::JsonValue value, SceneConfig& scene) {
        if (value.Kind() == json::JsonKind::Null) {
            return true;
        }
        if (value.Kind() != json::JsonKind::Object) {
            return WrongKind(nullptr, "an object", value);
        }
        return Fields(value, SceneRecord::Scene, nullptr,
                      [&](int, json::JsonValue field, const Path* path) { return Spheres(field, scene.Spheres, path); });
    }

private:
    // Calls `decodeField(index, value, path)` for each member whose key reaches a field of
    // `record`; the others are skipped, whatever they hold.
    template <class DecodeField>
    bool Fields(json::JsonValue object, SceneRecord record, const Path* path, DecodeField decodeField) {
        std::span<const std::string_view> keys = FieldKeys(record);
        for (json::JsonMember member : object.Members()) {
            int index = FieldIndexOfRawKey(record, member.RawKey);
            if (index < 0) {
                continue;
            }
            Path fieldPath{path, keys[static_cast<std::size_t>(index)]};
            if (!decodeField(index, member.Value, &fieldPath)) {
                return false;
            }
        }
        return true;
    }

    // A later list replaces an earlier one, and null leaves none.
    bool Spheres(json::JsonValue value, std::vector<Sphere>& spheres, const Path* path) {
        if (value.Kind() == json::JsonKind::Null) {
            spheres.clear();
            return true;
        }
        if (value.Kind() != json::JsonKind::Array) {
            return WrongKind(path, "an array", value);
        }
        spheres.clear();
        spheres.reserve(value.Size());
        std::size_t index = 0;
        for (json::JsonValue element : value.Elements()) {
            Path elementPath{path, {}, index++};
            Sphere sphere;
            if (!SphereElement(element, sphere, &elementPath)) {
                return false;
            }
            spheres.push_back(std::move(sphere));
        }
        return true;
    }

    // The decoding of one element of "Spheres" (the sphere's UnmarshalJSON): "Center" and
    // "Radius" land in the sphere through its Alias view, "Material" in a material record
    // from which the sphere's material is built once every member has been read.
    bool SphereElement(json::JsonValue value, Sphere& sphere, const Path* path) {
        if (value.Kind() != json::JsonKind::Object) {
            return WrongKind(path, "a sphere object", value);
        }
        Material record;
        Alias view{sphere.Center, sphere.Radius, sphere.Material};
        bool decoded = Fields(value, SceneRecord::Sphere, path, [&](int index, json::JsonValue field, const Path* fieldPath) {
            switch (index) {
                case 0: return MaterialRecord(field, record, fieldPath);
                case 1: return Vector(field, view.Center, fieldPath);
                default: return Number(field, view.Radius, fieldPath);
            }
        });
        if (!decoded) {
            return false;
        }
        auto needColor = [&](std::string_view kind) {
            return Fail(path, "this sphere's material (type " + std::to_string(record.MaterialType) + ", " +
                                  std::string(kind) + ") needs a \"Color\"");
        };
        switch (record.MaterialType) {
            case 0:
                if (!record.Albedo) {
                    return needColor("Lambertian");
                }
                view.Material = material::NewLambertian(*record.Albedo);
                break;
            case 1:
                if (!record.Albedo) {
                    return needColor("Metal");
                }
                view.Material = material::NewMetal(*record.Albedo, record.Fuzz);
                break;
            case 2:
                view.Material = material::NewDielectric(record.RefractiveIndex);
                break;
            default:
                // An unknown type is no error: the sphere simply has no material.
                break;
        }
        return true;
    }

    // A repeated "Material" is decoded into the same record; null leaves it as it is.
    bool MaterialRecord(json::JsonValue value, Material& record, const Path* path) {
        if (value.Kind() == json::JsonKind::Null) {
            return true;
        }
        if (value.Kind() != json::JsonKind::Object) {
            return WrongKind(path, "an object", value);
        }
        return Fields(value, SceneRecord::Material, path, [&](int index, json::JsonValue field, const Path* fieldPath) {
            switch (index) {
                case 0: return Integer(field, record.MaterialType, fieldPath);
                case 1: return Color(field, record.Albedo, fieldPath);
                case 2: return Number(field, record.Fuzz, fieldPath);
                default: return Number(field, record.RefractiveIndex, fieldPath);
            }
        });
    }

    // Null makes the colour absent; a repeated "Color" is read into the colour already there.
    bool Color(json::JsonValue value, std::optional<calc::Vec3>& color, const Path* path) {
        if (value.Kind() == json::JsonKind::Null) {
            color.reset();
            return true;
        }
        if (value.Kind() != json::JsonKind::Object) {
            return WrongKind(path, "an object", value);
        }
        if (!color) {
            color.emplace();
        }
        return Vector(value, *color, path);
    }

    bool Vector(json::JsonValue value, calc::Vec3& vector, const Path* path) {
        if (value.Kind() == json::JsonKind::Null) {
            return true;
        }
        if (value.Kind() != json::JsonKind::Object) {
            return WrongKind(path, "an object", value);
        }
        return Fields(value, SceneRecord::Vector, path, [&](int index, json::JsonValue field, const Path* fieldPath) {
            return Number(field, index == 0 ? vector.X : index == 1 ? vector.Y : vector.Z, fieldPath);
        });
    }

    bool Number(json::JsonValue value, double& number, const Path* path) {
        if (value.Kind() == json::JsonKind::Null) {
            return true;
        }
        if (value.Kind() != json::JsonKind::Number) {
            return WrongKind(path, "a number", value);
        }
        if (!json::ReadDouble(value.Literal(), number)) {
            return Fail(path, "the number " + Found(value) + " is beyond the range of a double");
        }
        return true;
    }

    bool Integer(json::JsonValue value, std::int64_t& integer, const Path* path) {
        if (value.Kind() == json::JsonKind::Null) {
            return true;
        }
        if (value.Kind() != json::JsonKind::Number) {
            return WrongKind(path, "an integer", value);
        }
        switch (json::ReadInt64(value.Literal(), integer)) {
            case json::Int64Reading::Read: return true;
            case json::Int64Reading::NotAnInteger: return WrongKind(path, "an integer", value);
            case json::Int64Reading::OutOfRange:
                return Fail(path, "the integer " + Found(value) + " is beyond the signed 64-bit range");
        }
        return true;
    }

    bool WrongKind(const Path* path, std::string_view expected, json::JsonValue found) {
        return Fail(path, "expected " + std::string(expected) + ", found " + Found(found));
    }

    bool Fail(const Path* path, const std::string& message) {
        error_ = common::Error{InFile(source_, (path ? path->Text() : "top-level value") + ": " + message)};
        return false;
    }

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

common::MaybeError UnmarshalSceneConfig(std::string_view data, std::string_view source, SceneConfig& scene) {
    if (data.empty()) {
        return common::Error{InFile(source, "syntax error: the file is empty")};
    }
    try {
        json::JsonDocument document;
        if (std::optional<json::JsonSyntaxError> error = document.Read(data)) {
            return common::Error{AtPosition(source, json::LineCursor(data).PositionOf(error->Offset), error->Description)};
        }
        SceneConfig decoded;
        Decoder decoder(source);
        if (!decoder.Scene(document.Root(), decoded)) {
            return decoder.TakeError();
        }
        scene = std::move(decoded);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        // Everything decoded so far is gone by now, which leaves room for the message.
        return common::Error{InFile(source, "not enough memory for decoding the scene")};
    }
}

}  // namespace objects
