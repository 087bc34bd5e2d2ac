// SPDX-License-Identifier: Apache-2.0
#pragma once

// The meaning of a scene file, in one place: the decoder reads the text as it streams
// (json/stream.h), one function per record, and tells a listener what it meets in the order
// of the text. The sphere values that tessel renders are one listener; tessel-check is
// another. Kept apart from objects/sphere.h so that the hit test's header stays free of the
// file format.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "calc/vec3.h"
#include "json/stream.h"
#include "objects/scene_config.h"
#include "objects/scene_fault.h"

namespace objects {

// The records of a scene file.
enum class SceneRecord { Scene, Sphere, Material, Vector };

// The fields of the records, each reached by its key: Scene "Spheres"; Sphere "Material",
// "Center", "Radius"; Material "MaterialType", "Color", "Fuzz", "RefractiveIndex"; Vector "X",
// "Y", "Z".
enum class SceneField { Spheres, Material, Center, Radius, MaterialType, Color, Fuzz, RefractiveIndex, X, Y, Z };

// The key of a field, as messages name it.
std::string_view KeyOf(SceneField field);

// The fields of a record, in the order messages list them.
std::span<const SceneField> FieldsOf(SceneRecord record);

// The field of `record` that a key reaches, given the key's decoded text (DecodeString of
// json/text.h): the field whose key equals it exactly, else the one equal to it ignoring
// letter case; nothing when it reaches none and is ignored.
std::optional<SceneField> FieldReached(SceneRecord record, std::string_view key);

// Whether a material of `kind` uses its "Color", "Fuzz" or "RefractiveIndex": the others are
// read and checked all the same, then dropped.
bool MaterialUses(MaterialKind kind, SceneField field);

// The place of a value in the file, as messages name it: Spheres[2].Material.Fuzz. Each step
// lives on the stack of the decoding function that reached it; the text is made only when
// asked for.
struct ScenePath {
    const ScenePath* Parent = nullptr;
    std::string_view Field;  // empty for an element of an array
    std::size_t Index = 0;

    std::string Text() const;
};

// A member whose key reaches a field, met before its value is decoded.
struct FieldMet {
    SceneField Field;
    const ScenePath& Path;  // the field's own place
    std::size_t KeyOffset;
    std::size_t ValueOffset;
    // The value is null, which keeps what the field held; a colour and the sphere list become
    // absent.
    bool Null;
    // The object gave this field before: this member is decoded over the earlier one.
    bool Duplicate;
};

// Where nothing was written.
inline constexpr std::size_t notWritten = static_cast<std::size_t>(-1);

// A sphere once its element has been read: what each field came to, and where the value that
// counts (the last one that is not null) was written, notWritten when none was. A value that
// did not read is nothing: the load fails, and its error names it.
struct SphereRead {
    const ScenePath& Path;
    std::size_t Offset;  // of the element
    std::optional<calc::Vec3> Center{};
    std::optional<double> Radius{};
    std::size_t RadiusAt = notWritten;
    // Nothing when the type did not read.
    std::optional<MaterialKind> Kind{};
    std::size_t TypeAt = notWritten;
    // The last "Material" object, notWritten when there is none.
    std::size_t MaterialAt = notWritten;
    // The colour, when one was given (a null leaves none) and it reads.
    std::optional<calc::Vec3> Color{};
    std::size_t ColorAt = notWritten;
    std::optional<double> Fuzz{};
    std::optional<double> RefractiveIndex{};
    std::size_t RefractiveIndexAt = notWritten;
};

// What the decoder tells as it reads a scene file, in the order of the text; offsets count
// bytes from the start of the text. The decoder reads on past a value of the wrong kind, so
// that a listener hears the whole file and every such fault; past a syntax error nothing more
// is heard. A listener that ignores an event leaves it to the default.
class SceneListener {
public:
    virtual ~SceneListener() = default;
    virtual void Field(const FieldMet& /*field*/) {}
    // A key that reaches no field of `record`: the member is skipped, whatever it holds.
    // `path` is the object's place, null at the top level.
    virtual void UnknownKey(SceneRecord /*record*/, const ScenePath* /*path*/, std::string_view /*key*/,
                            std::size_t /*keyOffset*/) {}
    // A value the render takes otherwise than written, before its sphere is heard of: a
    // "MaterialType" that names no material, a Metal's "Fuzz" above 1, which acts as 1.
    // `written` is the value as the file writes it.
    virtual void OutOfRange(SceneField /*field*/, const ScenePath& /*path*/, std::size_t /*valueOffset*/,
                            std::string_view /*written*/) {}
    // An element of "Spheres" read whole (an element that is no object makes no sphere).
    virtual void Sphere(const SphereRead& /*sphere*/) {}
    // A value that makes the load fail, as soon as it is found: of the wrong kind, beyond its
    // range, or a material that cannot be made, which is found at its sphere's end. Each has
    // its Offset, not its Position: a listener that holds the text finds that from the Offset.
    virtual void Fault(const SceneFault& /*fault*/) {}
    // The decoder stopped before the end of the text, at a syntax error, a source that failed
    // or memory that ran out: what was heard is not the whole file.
    virtual void Unfinished() {}
};

// The sphere values of a scene, as tessel renders them: each list of spheres replaces the one
// before it, and null leaves none.
class SphereValuesListener final : public SceneListener {
public:
    void Field(const FieldMet& field) override;
    void Sphere(const SphereRead& sphere) override;
    // Lets go of the spheres, which make no scene.
    void Unfinished() override;

    SphereValues Spheres;
};

// Decodes the scene file that `stream` reads, telling `listener`; returns the fault that
// makes it fail to load, or nothing. The whole text must be one well-formed JSON value; a
// syntax error anywhere is the fault, ahead of any other. Otherwise the fault is the first in
// the order of the text of those the listener heard of, with its Position. Running out of memory is a
// fault too, never an exception. When the stream's source fails, the fault says only that:
// the source holds the reason.
std::optional<SceneFault> DecodeScene(json::JsonStream& stream, SceneListener& listener);

// Decodes the scene file that `stream` reads into `spheres`, in file order; on failure
// `spheres` is left as it was. `textBytes`, the length of the text where it is known
// beforehand (0 where not), sets aside room for as many spheres as such a text is likely to
// hold, so that their arrays fill without being moved as they grow.
std::optional<SceneFault> DecodeSphereValues(json::JsonStream& stream, SphereValues& spheres,
                                             std::uint64_t textBytes = 0);

// The spheres to set aside room for in a text of `textBytes` bytes: as many as it holds when
// written compactly (about 100 bytes a sphere with a coloured material). A text of longer
// spheres leaves room unused, which costs address space but no memory until it is written;
// one of shorter spheres grows the arrays.
std::size_t SpheresToReserve(std::uint64_t textBytes);

}  // namespace objects
