#include "objects/scene_decoder.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "material/material.h"
#include "objects/json_text.h"

namespace objects {

namespace {

using Json = nlohmann::json;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Where the next JSON value goes. A value with no destination (an unknown key, or anything
// after the first error) is checked for syntax only.
struct Ignored {};
struct SpheresField {
    std::vector<Sphere>* Spheres;
};
struct SphereElement {
    std::vector<Sphere>* Spheres;
};
struct ColorField {
    std::optional<calc::Vec3>* Color;
};
struct NumberField {
    double* Value;
};
struct IntegerField {
    std::int64_t* Value;
};
using Destination = std::variant<Ignored, SceneConfig*, SpheresField, SphereElement, Material*, ColorField,
                                 calc::Vec3*, NumberField, IntegerField>;

// The decoding record of one element of "Spheres": its material record, then the sphere
// being filled seen as an Alias, whose keyed fields count as this record's own keys.
struct SphereRecord {
    Material MaterialRecord;
    Alias Sphere;
};

struct SpheresArray {
    std::vector<Sphere>* Spheres;
    std::size_t NextIndex = 0;
};

// An object or array being decoded, with the path that names it in messages.
struct OpenValue {
    std::variant<SceneConfig*, SpheresArray, SphereRecord*, Material*, calc::Vec3*> Record;
    std::string Path;
};

constexpr std::array<std::string_view, 1> sceneKeys{"Spheres"};
constexpr std::array<std::string_view, 3> sphereKeys{"Material", "Center", "Radius"};
constexpr std::array<std::string_view, 4> materialKeys{"MaterialType", "Color", "Fuzz", "RefractiveIndex"};
constexpr std::array<std::string_view, 3> vectorKeys{"X", "Y", "Z"};

// The field a written key reaches: the one whose key equals it exactly, else the one equal
// to it ignoring letter case. -1 when none does.
template <std::size_t N>
int FieldIndex(std::string_view written, const std::array<std::string_view, N>& keys) {
    for (std::size_t i = 0; i < N; ++i) {
        if (written == keys[i]) {
            return static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (SameKeyIgnoringCase(written, keys[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string_view Expected(const Destination& destination) {
    return std::visit(Overloaded{
                          [](const SpheresField&) { return "an array"; },
                          [](const SphereElement&) { return "a sphere object"; },
                          [](const NumberField&) { return "a number"; },
                          [](const IntegerField&) { return "an integer"; },
                          [](const auto&) { return "an object"; },
                      },
                      destination);
}

// Longest excerpt of a literal quoted in a message.
constexpr std::size_t excerptLimit = 40;

// "scene.json: <message>"
std::string InFile(std::string_view source, const std::string& message) {
    return source.empty() ? message : Printable(source, source.size()) + ": " + message;
}

// "scene.json:3:17: <message>", a position as compilers write it.
std::string AtPosition(std::string_view source, TextPosition at, const std::string& message) {
    std::string position = std::to_string(at.Line) + ":" + std::to_string(at.Column);
    return source.empty() ? position + ": " + message : Printable(source, source.size()) + ":" + position + ": " + message;
}

// Receives the parser's events in document order, duplicate keys included, and decodes them
// straight into the scene. The parser does not recurse, and values nobody reads are skipped
// by counting their depth, so neither deep nesting nor size costs more than a counter.
class SceneDecoder {
public:
    // `parsedLength` bytes of `original` go to the parser; see RefuseNul.
    SceneDecoder(std::string_view original, std::size_t parsedLength, std::string_view source, SceneConfig& scene)
        : original_(original), parsedLength_(parsedLength), source_(source), numbers_(original), next_(&scene) {}

    // The first error: a syntax error wins over any decoding error, since a text that is not
    // JSON decodes nothing.
    common::MaybeError Result() const { return syntaxError_ ? syntaxError_ : decodeError_; }

    bool null() {
        if (Stopped() || skipDepth_ > 0) {
            return true;
        }
        std::visit(Overloaded{
                       [](SpheresField field) { field.Spheres->clear(); },
                       [](ColorField field) { field.Color->reset(); },
                       [&](SphereElement element) { Fail(element, "null"); },
                       // Everything else keeps what it holds, a top-level null included.
                       [](const auto&) {},
                   },
                   Take());
        return true;
    }

    bool boolean(bool value) { return Scalar(value ? "true" : "false"); }
    bool string(std::string&) { return Scalar("a string"); }
    bool binary(Json::binary_t&) { return Scalar("binary data"); }

    bool number_integer(Json::number_integer_t) { return Number(); }
    bool number_unsigned(Json::number_unsigned_t) { return Number(); }
    bool number_float(Json::number_float_t, const std::string&) { return Number(); }

    bool start_object(std::size_t) {
        if (Skipped(+1)) {
            return true;
        }
        std::visit(Overloaded{
                       [&](Ignored) { skipDepth_ = 1; },
                       [&](SceneConfig* scene) { Open(scene); },
                       [&](SphereElement element) { OpenSphere(element); },
                       [&](Material* material) { Open(material); },
                       [&](ColorField field) {
                           // A repeated "Color" is read into the colour already there.
                           if (!*field.Color) {
                               field.Color->emplace();
                           }
                           Open(&**field.Color);
                       },
                       [&](calc::Vec3* vector) { Open(vector); },
                       [&](const auto& destination) { Fail(destination, "an object"); },
                   },
                   Take());
        return true;
    }

    bool key(std::string& written) {
        if (Stopped() || skipDepth_ > 0) {
            return true;
        }
        OpenValue& object = open_.back();
        auto reach = [&](const auto& keys, auto&& field) {
            int index = FieldIndex(written, keys);
            if (index < 0) {
                next_ = Ignored{};
                return;
            }
            next_ = field(index);
            nextPath_ = object.Path.empty() ? std::string(keys[index]) : object.Path + "." + std::string(keys[index]);
        };
        std::visit(Overloaded{
                       [&](SceneConfig* scene) {
                           reach(sceneKeys, [&](int) -> Destination { return SpheresField{&scene->Spheres}; });
                       },
                       [&](SphereRecord* aux) {
                           reach(sphereKeys, [&](int index) -> Destination {
                               switch (index) {
                                   case 0: return &aux->MaterialRecord;
                                   case 1: return &aux->Sphere.Center;
                                   default: return NumberField{&aux->Sphere.Radius};
                               }
                           });
                       },
                       [&](Material* material) {
                           reach(materialKeys, [&](int index) -> Destination {
                               switch (index) {
                                   case 0: return IntegerField{&material->MaterialType};
                                   case 1: return ColorField{&material->Albedo};
                                   case 2: return NumberField{&material->Fuzz};
                                   default: return NumberField{&material->RefractiveIndex};
                               }
                           });
                       },
                       [&](calc::Vec3* vector) {
                           reach(vectorKeys, [&](int index) -> Destination {
                               switch (index) {
                                   case 0: return NumberField{&vector->X};
                                   case 1: return NumberField{&vector->Y};
                                   default: return NumberField{&vector->Z};
                               }
                           });
                       },
                       [](SpheresArray&) {},
                   },
                   object.Record);
        return true;
    }

    bool end_object() {
        if (Skipped(-1)) {
            return true;
        }
        if (std::holds_alternative<SphereRecord*>(open_.back().Record)) {
            FinishSphere(open_.back().Path);
        }
        open_.pop_back();
        return true;
    }

    bool start_array(std::size_t) {
        if (Skipped(+1)) {
            return true;
        }
        std::visit(Overloaded{
                       [&](Ignored) { skipDepth_ = 1; },
                       [&](SpheresField field) {
                           // A repeated "Spheres" replaces the list read before it.
                           field.Spheres->clear();
                           open_.push_back({SpheresArray{field.Spheres}, nextPath_});
                       },
                       [&](const auto& destination) { Fail(destination, "an array"); },
                   },
                   Take());
        return true;
    }

    bool end_array() {
        if (Skipped(-1)) {
            return true;
        }
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& error) {
        // The parser counts the offending byte as read.
        std::size_t offset = position == 0 ? 0 : position - 1;
        if (offset >= parsedLength_ && parsedLength_ < original_.size()) {
            RefuseNul();
        } else {
            syntaxError_ = common::Error{AtPosition(source_, PositionOf(original_, offset), Describe(error.what(), lastToken))};
        }
        return false;
    }

    // The parser is given the text up to its first NUL byte, if any: it would take a NUL between
    // two tokens for the end of the text, and no JSON text holds a raw NUL anywhere.
    void RefuseNul() {
        syntaxError_ = common::Error{AtPosition(source_, PositionOf(original_, parsedLength_), "syntax error: unexpected NUL byte")};
    }

private:
    // True once decoding has failed: the rest of the text is then only checked for syntax.
    bool Stopped() const { return decodeError_.has_value(); }

    // True when an object or array starting (+1) or ending (-1) here is not decoded: decoding
    // has stopped, or it lies inside a value that nothing reads, whose depth is tracked.
    bool Skipped(int depthChange) {
        if (Stopped()) {
            return true;
        }
        if (skipDepth_ > 0) {
            skipDepth_ = depthChange > 0 ? skipDepth_ + 1 : skipDepth_ - 1;
            return true;
        }
        return false;
    }

    Destination Take() {
        if (!open_.empty()) {
            if (auto* array = std::get_if<SpheresArray>(&open_.back().Record)) {
                nextPath_ = open_.back().Path + "[" + std::to_string(array->NextIndex++) + "]";
                return SphereElement{array->Spheres};
            }
        }
        return std::exchange(next_, Ignored{});
    }

    template <class Record>
    void Open(Record* record) {
        open_.push_back({record, nextPath_});
    }

    // A new element of "Spheres" starts on a new sphere whose fields are all zero, and on a
    // material record all zero: type 0, no colour.
    void OpenSphere(SphereElement element) {
        sphere_ = Sphere{};
        aux_.emplace(SphereRecord{Material{}, Alias{sphere_.Center, sphere_.Radius, sphere_.Material}});
        spheres_ = element.Spheres;
        Open(&*aux_);
    }

    // The closing step of a sphere's decoding (its UnmarshalJSON): every member of the element
    // has been read, so the material object is built from the record.
    void FinishSphere(const std::string& path) {
        const Material& record = aux_->MaterialRecord;
        auto needColor = [&](std::string_view kind) {
            Fail(path, "this sphere's material (type " + std::to_string(record.MaterialType) + ", " +
                           std::string(kind) + ") needs a \"Color\"");
        };
        switch (record.MaterialType) {
            case 0:
                if (!record.Albedo) {
                    return needColor("Lambertian");
                }
                aux_->Sphere.Material = material::NewLambertian(*record.Albedo);
                break;
            case 1:
                if (!record.Albedo) {
                    return needColor("Metal");
                }
                aux_->Sphere.Material = material::NewMetal(*record.Albedo, record.Fuzz);
                break;
            case 2:
                aux_->Sphere.Material = material::NewDielectric(record.RefractiveIndex);
                break;
            default:
                // An unknown type is no error: the sphere simply has no material.
                break;
        }
        spheres_->push_back(std::move(sphere_));
    }

    bool Scalar(std::string_view found) {
        if (Stopped() || skipDepth_ > 0) {
            return true;
        }
        Destination destination = Take();
        if (!std::holds_alternative<Ignored>(destination)) {
            Fail(destination, found);
        }
        return true;
    }

    bool Number() {
        if (Stopped()) {
            return true;
        }
        // Every number of the text passes here in order, read or not, to keep the literals in step.
        std::string_view literal = numbers_.Next();
        if (skipDepth_ > 0) {
            return true;
        }
        std::visit(Overloaded{
                       [](Ignored) {},
                       [&](NumberField field) {
                           if (!ReadDouble(literal, *field.Value)) {
                               Fail(nextPath_, "the number " + Printable(literal, excerptLimit) +
                                                   " is beyond the range of a double");
                           }
                       },
                       [&](IntegerField field) {
                           switch (ReadInt64(literal, *field.Value)) {
                               case IntegerReading::Read: break;
                               case IntegerReading::NotAnInteger:
                                   Fail(nextPath_, "expected an integer, found " + Printable(literal, excerptLimit));
                                   break;
                               case IntegerReading::OutOfRange:
                                   Fail(nextPath_, "the integer " + Printable(literal, excerptLimit) +
                                                       " is beyond the signed 64-bit range");
                                   break;
                           }
                       },
                       [&](const auto& destination) { Fail(destination, Printable(literal, excerptLimit)); },
                   },
                   Take());
        return true;
    }

    void Fail(const Destination& destination, std::string_view found) {
        Fail(nextPath_, "expected " + std::string(Expected(destination)) + ", found " + std::string(found));
    }

    void Fail(const std::string& path, const std::string& message) {
        decodeError_ = common::Error{InFile(source_, (path.empty() ? "top-level value" : path) + ": " + message)};
    }

    // The parser's own description without its numbering and without the text it last read:
    // that may be a whole long string of any bytes, and the position already points there.
    static std::string Describe(std::string_view what, const std::string& lastToken) {
        std::size_t start = what.find("syntax error");
        if (start == std::string_view::npos) {
            std::size_t bracket = what.find("] ");
            start = bracket == std::string_view::npos ? 0 : bracket + 2;
        }
        std::string description(what.substr(start));
        std::string lastRead = "; last read: '" + lastToken + "'";
        if (std::size_t at = description.find(lastRead); at != std::string::npos) {
            description.erase(at, lastRead.size());
        }
        if (std::size_t dash = description.find(" - "); dash != std::string::npos) {
            description.replace(dash, 3, ": ");
        }
        return Printable(description, 200);
    }

    std::string_view original_;
    std::size_t parsedLength_;
    std::string_view source_;
    NumberLiterals numbers_;

    Destination next_;
    std::string nextPath_;
    std::vector<OpenValue> open_;
    std::size_t skipDepth_ = 0;

    // The element of "Spheres" being decoded, added to the list once it is complete, and its
    // decoding record. They live here rather than among the open values, whose storage moves
    // as it grows while pointers into the record are in use.
    Sphere sphere_;
    std::optional<SphereRecord> aux_;
    std::vector<Sphere>* spheres_ = nullptr;

    common::MaybeError decodeError_;
    common::MaybeError syntaxError_;
};

}  // namespace

common::MaybeError UnmarshalSceneConfig(std::string_view data, std::string_view source, SceneConfig& scene) {
    if (data.empty()) {
        return common::Error{InFile(source, "syntax error: the file is empty")};
    }
    // The parser would skip a byte-order mark silently; a scene file must not have one.
    if (data.substr(0, 3) == "\xEF\xBB\xBF") {
        return common::Error{AtPosition(source, {}, "syntax error: the file starts with a byte-order mark")};
    }

    // The parser refuses a number beyond the range of a double as soon as it meets one, even
    // where nothing would read it. Such literals are swapped for a zero of the same width, so
    // that positions stay put; the decoder reads every number from the original text anyway
    // and refuses the huge ones only where a field takes them.
    std::string patched;
    NumberLiterals literals(data);
    for (std::string_view literal = literals.Next(); !literal.empty(); literal = literals.Next()) {
        double ignored;
        if (IsNumberLiteral(literal) && !ReadDouble(literal, ignored)) {
            if (patched.empty()) {
                patched.assign(data);
            }
            patched.replace(literals.Offset(), literal.size(), literal.size(), ' ');
            patched[literals.Offset()] = '0';
        }
    }
    std::string_view parsed = patched.empty() ? data : std::string_view(patched);
    parsed = parsed.substr(0, parsed.find('\0'));

    SceneConfig decoded;
    SceneDecoder decoder(data, parsed.size(), source, decoded);
    if (Json::sax_parse(parsed.begin(), parsed.end(), &decoder, nlohmann::detail::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false) &&
        parsed.size() < data.size()) {
        decoder.RefuseNul();
    }
    if (common::MaybeError error = decoder.Result()) {
        return error;
    }
    scene = std::move(decoded);
    return std::nullopt;
}

}  // namespace objects
