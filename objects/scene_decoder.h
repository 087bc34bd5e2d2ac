// SPDX-License-Identifier: Apache-2.0
#pragma once

// Decoding of scene files into sphere values, as the text is read (json/stream.h), one
// function per record. Kept apart from objects/sphere.h so that the hit test's header stays
// free of the file format.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/error.h"
#include "json/stream.h"
#include "objects/scene_config.h"

namespace objects {

// Decodes the scene file that `stream` reads into `spheres`, in file order. The whole text must
// be one well-formed JSON value; a syntax error anywhere is reported ahead of any other error,
// so the text is read to its end also after a wrong value. On failure the error is one line
// beginning with `source` (the file's name for messages) and `spheres` is left as it was.
// Running out of memory is such a failure too ("<source>: not enough memory for decoding the
// scene"), never an exception. When the stream's source fails, the error is empty: the source
// holds the reason. `textBytes`, the length of the text where it is known beforehand (0
// where not), sets aside room for as many spheres as such a text is likely to hold, so that
// their arrays fill without being moved as they grow.
common::MaybeError DecodeScene(json::JsonStream& stream, std::string_view source, SphereValues& spheres,
                               std::uint64_t textBytes = 0);

// The spheres to set aside room for in a text of `textBytes` bytes: as many as it holds when
// written compactly (about 100 bytes a sphere with a coloured material), and one more for
// the ground that the world adds. A text of longer spheres leaves room unused, which costs
// address space but no memory until it is written; one of shorter spheres grows the arrays.
std::size_t SpheresToReserve(std::uint64_t textBytes);

// Decodes the whole JSON text of a scene file into `scene`, a sphere object each, as
// DecodeScene decodes it: for tools and tests that want the spheres as objects.
common::MaybeError UnmarshalSceneConfig(std::string_view data, std::string_view source, SceneConfig& scene);

// The records of a scene file, for tools that follow the decoder's reading of a file.
enum class SceneRecord { Scene, Sphere, Material, Vector };

// The keys of a record's fields, as messages name them: Scene "Spheres"; Sphere "Material",
// "Center", "Radius"; Material "MaterialType", "Color", "Fuzz", "RefractiveIndex"; Vector
// "X", "Y", "Z".
std::span<const std::string_view> FieldKeys(SceneRecord record);

// The index into FieldKeys(record) of the field that a key reaches, given the key's decoded
// text (DecodeString of json/text.h): the field whose key equals it exactly, else
// the one equal to it ignoring letter case; -1 when it reaches none and is ignored.
int FieldIndex(SceneRecord record, std::string_view key);

}  // namespace objects
