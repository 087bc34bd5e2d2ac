// SPDX-License-Identifier: Apache-2.0
#include "objects/scene_decoder.h"

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/large_array.h"
#include "json/text.h"
#include "material/material.h"

namespace objects {

namespace {

constexpr std::array<SceneField, 1> sceneFields{SceneField::Spheres};
constexpr std::array<SceneField, 3> sphereFields{SceneField::Material, SceneField::Center, SceneField::Radius};
constexpr std::array<SceneField, 4> materialFields{SceneField::MaterialType, SceneField::Color, SceneField::Fuzz,
                                                   SceneField::RefractiveIndex};
constexpr std::array<SceneField, 3> vectorFields{SceneField::X, SceneField::Y, SceneField::Z};

// A sphere with a coloured material written without white space and with short numbers:
// {"Center":{"X":1,"Y":0,"Z":1},"Radius":1,"Material":{"MaterialType":0,"Color":{"X":1,"Y":1,"Z":1}}},
constexpr std::uint64_t compactSphereBytes = 100;

// What decoding needs beside the spheres' room, with a wide margin: the text's pieces (a
// megabyte, twice that while a literal straddles two) and the decoder's own small parts. Room
// set aside that left less would fail the decoding where growing arrays would have fitted.
constexpr std::size_t decodingHeadroomBytes = std::size_t{8} << 20;

// Longest excerpt of a number literal quoted in a message.
constexpr std::size_t excerptLimit = 40;

// A number of the file as far as it is known: its value, whether the last value given (not
// null) read, and where that value stands. The value given last counts; null keeps the one
// before.
struct NumberRead {
    double Value = 0;
    bool Reads = true;
    std::size_t At = notWritten;

    std::optional<double> Known() const { return Reads ? std::optional<double>(Value) : std::nullopt; }
};

// A vector of the file: its three numbers, and whether a member gave something other than
// an object for it, which leaves the vector unknown however it goes on.
struct VectorRead {
    std::array<NumberRead, 3> Axes;
    bool WrongKind = false;

    std::optional<calc::Vec3> Known() const {
        if (WrongKind || !Axes[0].Reads || !Axes[1].Reads || !Axes[2].Reads) {
            return std::nullopt;
        }
        return calc::Vec3{Axes[0].Value, Axes[1].Value, Axes[2].Value};
    }
};

// A sphere's element as it is read. The material is a record of its own, from which the
// sphere's material is made once the element has been read: members the chosen kind does not
// use are read (and checked) all the same, then dropped.
struct SphereElement {
    VectorRead Center;
    NumberRead Radius;
    std::int64_t MaterialType = 0;
    bool TypeReads = true;
    std::size_t TypeAt = notWritten;
    std::string TypeWritten;
    std::size_t MaterialAt = notWritten;
    // Absent unless the file gives one, so that a missing colour can be told apart from black.
    std::optional<VectorRead> Color;
    std::size_t ColorAt = notWritten;
    NumberRead Fuzz;
    std::string FuzzWritten;
    NumberRead RefractiveIndex;
};

// Decodes the records of a scene as the stream meets them, telling the listener. Each
// function takes the first event of one value and decodes the value into its field; a value
// of the wrong kind is an error, of which the first is kept, and is skipped. Each returns
// false only when the stream fails. Keys are taken in document order, so a later duplicate
// is decoded over the earlier one.
class Decoder {
public:
    Decoder(json::JsonStream& stream, SceneListener& listener) : in_(stream), listener_(listener) {}

    std::optional<SceneFault> TakeFault() { return std::move(fault_); }

    bool Scene() {
        const json::JsonEvent value = in_.Next();
        if (IsNull(value)) {
            return true;
        }
        if (value != json::JsonEvent::BeginObject) {
            return WrongKind(nullptr, "an object", value);
        }
        return Fields(SceneRecord::Scene, nullptr,
                      [&](SceneField, json::JsonEvent field, const ScenePath& path) { return Spheres(field, path); });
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

    // The members of the object just begun: calls `decodeField(field, first event of the
    // value, path)` for each member whose key reaches a field of `record`; the others are told
    // and skipped, whatever they hold.
    template <class DecodeField>
    bool Fields(SceneRecord record, const ScenePath* path, DecodeField decodeField) {
        std::uint32_t taken = 0;
        std::string decodedKey;
        while (true) {
            const json::JsonEvent event = in_.Next();
            if (event != json::JsonEvent::Key) {
                return event == json::JsonEvent::EndObject;
            }
            // Most keys hold no escape, and are compared as they stand.
            std::string_view key = in_.Literal();
            if (in_.Escaped()) {
                decodedKey = json::DecodeString(key);
                key = decodedKey;
            }
            const std::size_t keyOffset = in_.Offset();
            const std::optional<SceneField> field = FieldReached(record, key);
            if (!field) {
                // Told as decoded, bytes that are not UTF-8 as U+FFFD, as the key reads anywhere else.
                listener_.UnknownKey(record, path, in_.Escaped() ? key : json::DecodeString(key), keyOffset);
            }
            const json::JsonEvent value = in_.Next();
            if (!field) {
                if (!in_.Skip(value)) {
                    return false;
                }
                continue;
            }
            const std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(*field);
            const ScenePath fieldPath{path, KeyOf(*field)};
            listener_.Field({*field, fieldPath, keyOffset, in_.Offset(), IsNull(value), (taken & bit) != 0});
            taken |= bit;
            if (!decodeField(*field, value, fieldPath)) {
                return false;
            }
        }
    }

    // A later list replaces an earlier one, and null leaves none.
    bool Spheres(json::JsonEvent value, const ScenePath& path) {
        if (IsNull(value)) {
            return true;
        }
        if (value != json::JsonEvent::BeginArray) {
            return WrongKind(&path, "an array", value);
        }
        std::size_t index = 0;
        while (true) {
            const json::JsonEvent element = in_.Next();
            if (element == json::JsonEvent::EndArray) {
                return true;
            }
            const ScenePath elementPath{&path, {}, index++};
            if (!Sphere(element, elementPath)) {
                return false;
            }
        }
    }

    // One element of "Spheres".
    bool Sphere(json::JsonEvent value, const ScenePath& path) {
        if (value != json::JsonEvent::BeginObject) {
            return WrongKind(&path, "a sphere object", value);
        }
        const std::size_t offset = in_.Offset();
        // A material that cannot be made is found at the element's end, and named at its start.
        in_.KeepPlace(offset);
        sphere_ = SphereElement{};
        const bool read = Fields(SceneRecord::Sphere, &path,
                                 [&](SceneField field, json::JsonEvent first, const ScenePath& fieldPath) {
            switch (field) {
                case SceneField::Material: return MaterialRecord(first, fieldPath);
                case SceneField::Center: return Vector(first, sphere_.Center, fieldPath);
                case SceneField::Radius: return Number(first, sphere_.Radius, fieldPath);
                case SceneField::Spheres:
                case SceneField::MaterialType:
                case SceneField::Color:
                case SceneField::Fuzz:
                case SceneField::RefractiveIndex:
                case SceneField::X:
                case SceneField::Y:
                case SceneField::Z: break;
            }
            return NotOfRecord(field);
        });
        if (read) {
            Made(path, offset);
        }
        return read;
    }

    // Tells the sphere the element makes, after what in it the render takes otherwise than
    // written.
    void Made(const ScenePath& path, std::size_t offset) {
        const SphereElement& element = sphere_;
        const std::optional<MaterialKind> kind =
            element.TypeReads ? std::optional<MaterialKind>(KindOfType(element.MaterialType)) : std::nullopt;
        const SphereRead sphere{
            .Path = path,
            .Offset = offset,
            .Center = element.Center.Known(),
            .Radius = element.Radius.Known(),
            .RadiusAt = element.Radius.At,
            .Kind = kind,
            .TypeAt = element.TypeAt,
            .MaterialAt = element.MaterialAt,
            .Color = element.Color ? element.Color->Known() : std::nullopt,
            .ColorAt = element.ColorAt,
            .Fuzz = element.Fuzz.Known(),
            .RefractiveIndex = element.RefractiveIndex.Known(),
            .RefractiveIndexAt = element.RefractiveIndex.At,
        };
        if (sphere.Kind && MaterialUses(*sphere.Kind, SceneField::Color) && !element.Color) {
            Fail(offset, &path,
                 "this sphere's material (type " + std::to_string(element.MaterialType) + ", " +
                     std::string(NameOf(*sphere.Kind)) + ") needs a \"Color\"");
        }
        const ScenePath materialPath{&path, KeyOf(SceneField::Material)};
        if (sphere.Kind == MaterialKind::Absorbing) {
            const ScenePath typePath{&materialPath, KeyOf(SceneField::MaterialType)};
            listener_.OutOfRange(SceneField::MaterialType, typePath, element.TypeAt, element.TypeWritten);
        }
        if (sphere.Kind == MaterialKind::Metal && sphere.Fuzz && material::LimitedFuzz(*sphere.Fuzz) != *sphere.Fuzz) {
            const ScenePath fuzzPath{&materialPath, KeyOf(SceneField::Fuzz)};
            listener_.OutOfRange(SceneField::Fuzz, fuzzPath, element.Fuzz.At, element.FuzzWritten);
        }
        listener_.Sphere(sphere);
    }

    // A repeated "Material" is decoded into the same record; null leaves it as it is.
    bool MaterialRecord(json::JsonEvent value, const ScenePath& path) {
        if (IsNull(value)) {
            return true;
        }
        if (value != json::JsonEvent::BeginObject) {
            return WrongKind(&path, "an object", value);
        }
        sphere_.MaterialAt = in_.Offset();
        return Fields(SceneRecord::Material, &path,
                      [&](SceneField field, json::JsonEvent first, const ScenePath& fieldPath) {
            switch (field) {
                case SceneField::MaterialType: return MaterialType(first, fieldPath);
                case SceneField::Color: return Color(first, fieldPath);
                case SceneField::Fuzz:
                    return Number(first, sphere_.Fuzz, fieldPath) && Written(first, sphere_.FuzzWritten);
                case SceneField::RefractiveIndex: return Number(first, sphere_.RefractiveIndex, fieldPath);
                case SceneField::Spheres:
                case SceneField::Material:
                case SceneField::Center:
                case SceneField::Radius:
                case SceneField::X:
                case SceneField::Y:
                case SceneField::Z: break;
            }
            return NotOfRecord(field);
        });
    }

    // Keeps the literal of a number just read, not null, for a listener to quote.
    bool Written(json::JsonEvent value, std::string& literal) {
        if (!IsNull(value)) {
            literal.assign(in_.Literal());
        }
        return true;
    }

    // Null makes the colour absent; a repeated "Color" is read into the colour already there.
    bool Color(json::JsonEvent value, const ScenePath& path) {
        if (IsNull(value)) {
            sphere_.Color.reset();
            return true;
        }
        sphere_.ColorAt = in_.Offset();
        if (!sphere_.Color) {
            sphere_.Color.emplace();
        }
        return Vector(value, *sphere_.Color, path);
    }

    bool Vector(json::JsonEvent value, VectorRead& vector, const ScenePath& path) {
        if (IsNull(value)) {
            return true;
        }
        if (value == json::JsonEvent::BeginArray) {
            vector.WrongKind = true;
            return VectorAsArray(path);
        }
        if (value != json::JsonEvent::BeginObject) {
            vector.WrongKind = true;
            return WrongKind(&path, "an object", value);
        }
        return Fields(SceneRecord::Vector, &path,
                      [&](SceneField field, json::JsonEvent first, const ScenePath& fieldPath) {
            switch (field) {
                case SceneField::X: return Number(first, vector.Axes[0], fieldPath);
                case SceneField::Y: return Number(first, vector.Axes[1], fieldPath);
                case SceneField::Z: return Number(first, vector.Axes[2], fieldPath);
                case SceneField::Spheres:
                case SceneField::Material:
                case SceneField::Center:
                case SceneField::Radius:
                case SceneField::MaterialType:
                case SceneField::Color:
                case SceneField::Fuzz:
                case SceneField::RefractiveIndex: break;
            }
            return NotOfRecord(field);
        });
    }

    // A vector written as an array, as other formats write one: the fault shows the object
    // meant, with the array's numbers where it holds three and nothing else.
    bool VectorAsArray(const ScenePath& path) {
        const std::size_t offset = in_.Offset();
        // Its elements are values too, which move the stream's last value on: the place is
        // taken now, while it may yet be the first fault's.
        const json::TextPosition position = fault_ ? json::TextPosition{} : in_.PositionOf(offset);
        const std::string found = Found();
        std::vector<std::string> numbers;
        bool plain = true;
        while (true) {
            const json::JsonEvent element = in_.Next();
            if (element == json::JsonEvent::EndArray) {
                break;
            }
            if (element == json::JsonEvent::Scalar && in_.Kind() == json::JsonKind::Number &&
                in_.Literal().size() <= excerptLimit) {
                numbers.emplace_back(in_.Literal());
            } else {
                plain = false;
                if (!in_.Skip(element)) {
                    return false;
                }
            }
        }
        if (!plain || numbers.size() != 3) {
            numbers.assign(3, "\xE2\x80\xA6");
        }
        Fail(offset, &path, "expected an object, found " + found,
             "write a vector as {\"X\": " + numbers[0] + ", \"Y\": " + numbers[1] + ", \"Z\": " + numbers[2] + "}",
             &position);
        return true;
    }

    // A field of another record, which FieldReached never gives for this one: nothing to do.
    static bool NotOfRecord(SceneField /*field*/) { return true; }

    bool Number(json::JsonEvent value, NumberRead& number, const ScenePath& path) {
        if (IsNull(value)) {
            return true;
        }
        number.At = in_.Offset();
        number.Reads = false;
        if (value != json::JsonEvent::Scalar || in_.Kind() != json::JsonKind::Number) {
            return WrongKind(&path, "a number", value);
        }
        if (!json::ReadDouble(in_.Literal(), number.Value)) {
            return Fail(in_.Offset(), &path, "the number " + Found() + " is beyond the range of a double");
        }
        number.Reads = true;
        return true;
    }

    bool MaterialType(json::JsonEvent value, const ScenePath& path) {
        if (IsNull(value)) {
            return true;
        }
        sphere_.TypeAt = in_.Offset();
        sphere_.TypeReads = false;
        if (value != json::JsonEvent::Scalar || in_.Kind() != json::JsonKind::Number) {
            return WrongKind(&path, "an integer", value);
        }
        switch (json::ReadInt64(in_.Literal(), sphere_.MaterialType)) {
            case json::Int64Reading::Read:
                sphere_.TypeReads = true;
                sphere_.TypeWritten.assign(in_.Literal());
                return true;
            case json::Int64Reading::NotAnInteger: return WrongKind(&path, "an integer", value);
            case json::Int64Reading::OutOfRange:
                return Fail(in_.Offset(), &path, "the integer " + Found() + " is beyond the signed 64-bit range");
        }
        return true;
    }

    // A value of the wrong kind, skipped; false when the stream itself failed, with nothing
    // to report.
    bool WrongKind(const ScenePath* path, std::string_view expected, json::JsonEvent found) {
        if (found == json::JsonEvent::Failed) {
            return false;
        }
        Fail(in_.Offset(), path, "expected " + std::string(expected) + ", found " + Found());
        return in_.Skip(found);
    }

    // Tells the fault of the value at `offset` and keeps the first, with its line and column;
    // the decoding goes on. `offset` is the last value's or the one the stream keeps, unless
    // its `position` is given.
    bool Fail(std::size_t offset, const ScenePath* path, std::string message, std::string hint = {},
              const json::TextPosition* position = nullptr) {
        SceneFault fault = FaultSaying(std::move(message), std::move(hint));
        fault.Offset = offset;
        fault.Path = path ? path->Text() : "top-level value";
        listener_.Fault(fault);
        // The first in the text is the one returned: a material that cannot be made is found
        // at its sphere's end and named at its start, before the faults inside the sphere.
        if (!fault_ || offset < fault_->Offset) {
            fault.Position = position ? *position : in_.PositionOf(offset);
            fault_ = std::move(fault);
        }
        return true;
    }

    json::JsonStream& in_;
    SceneListener& listener_;
    // The element being read.
    SphereElement sphere_;
    std::optional<SceneFault> fault_;
};

}  // namespace

std::string ScenePath::Text() const {
    std::string before = Parent ? Parent->Text() : std::string();
    if (Field.empty()) {
        return before + "[" + std::to_string(Index) + "]";
    }
    return before.empty() ? std::string(Field) : before + "." + std::string(Field);
}

std::string_view KeyOf(SceneField field) {
    switch (field) {
        case SceneField::Spheres: return "Spheres";
        case SceneField::Material: return "Material";
        case SceneField::Center: return "Center";
        case SceneField::Radius: return "Radius";
        case SceneField::MaterialType: return "MaterialType";
        case SceneField::Color: return "Color";
        case SceneField::Fuzz: return "Fuzz";
        case SceneField::RefractiveIndex: return "RefractiveIndex";
        case SceneField::X: return "X";
        case SceneField::Y: return "Y";
        case SceneField::Z: return "Z";
    }
    return {};
}

std::span<const SceneField> FieldsOf(SceneRecord record) {
    switch (record) {
        case SceneRecord::Scene: return sceneFields;
        case SceneRecord::Sphere: return sphereFields;
        case SceneRecord::Material: return materialFields;
        case SceneRecord::Vector: return vectorFields;
    }
    return {};
}

std::optional<SceneField> FieldReached(SceneRecord record, std::string_view key) {
    std::span<const SceneField> fields = FieldsOf(record);
    for (SceneField field : fields) {
        if (key == KeyOf(field)) {
            return field;
        }
    }
    for (SceneField field : fields) {
        if (json::SameKeyIgnoringCase(key, KeyOf(field))) {
            return field;
        }
    }
    return std::nullopt;
}

bool MaterialUses(MaterialKind kind, SceneField field) {
    switch (field) {
        case SceneField::Color: return kind == MaterialKind::Lambertian || kind == MaterialKind::Metal;
        case SceneField::Fuzz: return kind == MaterialKind::Metal;
        case SceneField::RefractiveIndex: return kind == MaterialKind::Dielectric;
        case SceneField::Spheres:
        case SceneField::Material:
        case SceneField::Center:
        case SceneField::Radius:
        case SceneField::MaterialType:
        case SceneField::X:
        case SceneField::Y:
        case SceneField::Z: break;
    }
    return false;
}

void SphereValuesListener::Field(const FieldMet& field) {
    if (field.Field == SceneField::Spheres) {
        Spheres.Clear();
    }
}

void SphereValuesListener::Unfinished() { Spheres = {}; }

void SphereValuesListener::Sphere(const SphereRead& sphere) {
    const calc::Vec3 center = sphere.Center.value_or(calc::Vec3{});
    const double radius = sphere.Radius.value_or(0);
    switch (sphere.Kind.value_or(MaterialKind::Absorbing)) {
        case MaterialKind::Lambertian:
            Spheres.AddLambertian(center, radius, sphere.Color.value_or(calc::Vec3{}));
            break;
        case MaterialKind::Metal:
            Spheres.AddMetal(center, radius, sphere.Color.value_or(calc::Vec3{}), sphere.Fuzz.value_or(0));
            break;
        case MaterialKind::Dielectric: Spheres.AddDielectric(center, radius, sphere.RefractiveIndex.value_or(0)); break;
        case MaterialKind::Absorbing: Spheres.AddAbsorbing(center, radius); break;
    }
}

std::optional<SceneFault> DecodeScene(json::JsonStream& stream, SceneListener& listener) {
    try {
        Decoder decoder(stream, listener);
        bool done = decoder.Scene();
        if (done && stream.Next() != json::JsonEvent::End) {
            done = false;
        }
        if (done) {
            return decoder.TakeFault();
        }
        // A syntax error anywhere counts before any other fault.
        listener.Unfinished();
        if (stream.SourceFailed()) {
            SceneFault fault;
            fault.Cause = FaultCause::Source;
            return fault;
        }
        if (stream.LengthRead() == 0) {
            return FaultSaying("syntax error: the file is empty");
        }
        const json::JsonSyntaxError& error = stream.SyntaxError();
        SceneFault fault = FaultSaying(error.Description, error.Hint);
        fault.Offset = error.Offset;
        fault.Position = stream.ErrorPosition();
        return fault;
    } catch (const std::bad_alloc&) {
        listener.Unfinished();
        // Everything decoded so far is gone by now, which leaves room for the message.
        SceneFault fault = FaultSaying("not enough memory for decoding the scene");
        fault.Cause = FaultCause::Memory;
        return fault;
    }
}

std::size_t SpheresToReserve(std::uint64_t textBytes) {
    return static_cast<std::size_t>(textBytes / compactSphereBytes);
}

std::optional<SceneFault> DecodeSphereValues(json::JsonStream& stream, SphereValues& spheres, std::uint64_t textBytes) {
    SphereValuesListener listener;
    try {
        listener.Spheres.Reserve(SpheresToReserve(textBytes));
        // Room for decoding beside it, or no room set aside at all.
        common::ReleaseLarge(common::AllocateLarge(decodingHeadroomBytes), decodingHeadroomBytes);
    } catch (const std::bad_alloc&) {
        // The room is a guess, which may be too large for a limit on address space: the
        // arrays then grow as they fill.
        listener.Spheres = SphereValues{};
    }
    if (std::optional<SceneFault> fault = DecodeScene(stream, listener)) {
        return fault;
    }
    spheres = std::move(listener.Spheres);
    return std::nullopt;
}

}  // namespace objects
