// SPDX-License-Identifier: Apache-2.0
#include "check/scene_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "check/nearest_key.h"
#include "check/view.h"
#include "common/quote.h"
#include "driver/scene_loader.h"
#include "json/document.h"
#include "json/text.h"
#include "material/material.h"
#include "objects/scene_decoder.h"
#include "renderer/renderer.h"

namespace check {

namespace {

using objects::SceneRecord;

constexpr std::array<SceneRecord, 4> records{SceneRecord::Scene, SceneRecord::Sphere, SceneRecord::Material,
                                             SceneRecord::Vector};

// The kinds of findings, each listed up to listedPerKind times in a file. Within one sphere
// the findings of one kind are made in the order of the text, so the ones listed are the
// first ones in the file.
enum class FindingKind {
    NoSpheres,
    UnknownKey,
    InvisibleSphere,
    BehindCamera,
    OutsideView,
    NoMaterial,
    NoMaterialType,
    IgnoredColor,
    IgnoredFuzz,
    IgnoredIndex,
    GlassWithoutIndex,
    FuzzAboveOne,
    ColorOutOfRange,
    Count
};

// The findings of a kind, counted: "... 12 more unknown keys, not listed".
std::string_view Plural(FindingKind kind) {
    switch (kind) {
        case FindingKind::NoSpheres: return "warnings about the sphere list";
        case FindingKind::UnknownKey: return "unknown keys";
        case FindingKind::InvisibleSphere: return "invisible spheres";
        case FindingKind::BehindCamera: return "spheres behind the camera";
        case FindingKind::OutsideView: return "spheres outside the camera's view";
        case FindingKind::NoMaterial: return "spheres without a material";
        case FindingKind::NoMaterialType: return "materials without a type";
        case FindingKind::IgnoredColor: return "\"Color\" members that a material ignores";
        case FindingKind::IgnoredFuzz: return "\"Fuzz\" members that a material ignores";
        case FindingKind::IgnoredIndex: return "\"RefractiveIndex\" members that a material ignores";
        case FindingKind::GlassWithoutIndex: return "glasses without a refractive index";
        case FindingKind::FuzzAboveOne: return "fuzz values above 1";
        case FindingKind::ColorOutOfRange: return "colours outside 0..1";
        case FindingKind::Count: break;
    }
    return "warnings";
}

// The longest key or value shown, in characters: a finding stays one readable line however
// long what the file wrote.
constexpr std::size_t shownCharacters = 80;
constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// The first shownCharacters characters of `text` (a byte that is not UTF-8 counts as one), and
// whether that is less than the whole.
std::pair<std::string_view, bool> Shown(std::string_view text) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size(); ++count) {
        if (count == shownCharacters) {
            return {text.substr(0, at), true};
        }
        char32_t rune = 0;
        std::size_t length = common::DecodeRune(text.substr(at), rune);
        at += length == 0 ? 1 : length;
    }
    return {text, false};
}

// A value as written in the file, cut short with "…" when long.
std::string ValueText(std::string_view literal) {
    auto [shown, cut] = Shown(literal);
    return cut ? std::string(shown) + std::string(ellipsis) : std::string(shown);
}

// Where the keys of each record belong, for a key written in the wrong one.
std::string_view PlaceOf(SceneRecord record) {
    switch (record) {
        case SceneRecord::Scene: return "at the top level";
        case SceneRecord::Sphere: return "in a sphere, an element of \"Spheres\"";
        case SceneRecord::Material: return "inside \"Material\"";
        default: return "inside \"Center\" or \"Color\"";
    }
}

// The key that a written key reaches in `record`, as tessel reads it.
std::optional<std::string_view> Reached(SceneRecord record, std::string_view written) {
    int index = objects::FieldIndex(record, written);
    if (index < 0) {
        return std::nullopt;
    }
    return objects::FieldKeys(record)[static_cast<std::size_t>(index)];
}

// The key of a colour that a channel's usual name means.
std::optional<std::string_view> ChannelKey(std::string_view written) {
    std::string lower = Lower(written);
    if (lower == "r" || lower == "red") {
        return "X";
    }
    if (lower == "g" || lower == "green") {
        return "Y";
    }
    if (lower == "b" || lower == "blue") {
        return "Z";
    }
    return std::nullopt;
}

std::string Join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A written key as it appears in a path: as it stands when it is plain, else quoted; a long
// one cut short, with "…" after it.
std::string KeyInPath(std::string_view key) {
    auto [shown, cut] = Shown(key);
    bool plain = !shown.empty() && std::all_of(shown.begin(), shown.end(), [](unsigned char c) {
        return c > ' ' && c < 0x7F && c != '.' && c != '"' && c != '\\' && c != '[';
    });
    std::string text = plain ? std::string(shown) : common::QuoteText(shown);
    return cut ? text + std::string(ellipsis) : text;
}

std::string Number(double value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string Point(calc::Vec3 point) {
    std::string text = "(";
    text += Number(point.X);
    text += ", ";
    text += Number(point.Y);
    text += ", ";
    text += Number(point.Z);
    return text + ")";
}

// The members of `object` that reach the field `key` of `record`, in document order.
std::vector<json::JsonMember> MembersReaching(json::JsonValue object, SceneRecord record, std::string_view key) {
    std::vector<json::JsonMember> found;
    for (json::JsonMember member : object.Members()) {
        if (Reached(record, json::DecodeString(member.RawKey)) == key) {
            found.push_back(member);
        }
    }
    return found;
}

enum class Kind { Lambertian, Metal, Dielectric, None };

Kind KindOf(const common::Material* material) {
    if (dynamic_cast<const material::Lambertian*>(material)) {
        return Kind::Lambertian;
    }
    if (dynamic_cast<const material::Metal*>(material)) {
        return Kind::Metal;
    }
    if (dynamic_cast<const material::Dielectric*>(material)) {
        return Kind::Dielectric;
    }
    return Kind::None;
}

std::string_view NameOf(Kind kind) {
    switch (kind) {
        case Kind::Lambertian: return "Lambertian";
        case Kind::Metal: return "Metal";
        case Kind::Dielectric: return "Dielectric";
        default: return "material";
    }
}

// What a sphere is made of, as far as it is known: from the loaded scene, or, when the scene
// does not load, from the values written in the file that read as tessel would take them.
// Nothing stands for a value that does not read; the load's error already speaks of it.
struct SphereFacts {
    std::optional<double> Radius;
    std::optional<calc::Vec3> Center;
    std::optional<Kind> MaterialKind;
    std::optional<calc::Vec3> Color;  // of a Lambertian or a metal
    std::optional<double> RefractiveIndex;  // of a dielectric
};

SphereFacts FactsOf(const objects::Sphere& sphere) {
    SphereFacts values;
    values.Radius = sphere.Radius;
    values.Center = sphere.Center;
    values.MaterialKind = KindOf(sphere.Material.get());
    if (const auto* lambertian = dynamic_cast<const material::Lambertian*>(sphere.Material.get())) {
        values.Color = lambertian->Albedo;
    } else if (const auto* metal = dynamic_cast<const material::Metal*>(sphere.Material.get())) {
        values.Color = metal->Albedo;
    } else if (const auto* dielectric = dynamic_cast<const material::Dielectric*>(sphere.Material.get())) {
        values.RefractiveIndex = dielectric->RefIdx;
    }
    return values;
}

// A number as the decoder takes it from the members of `objects` that reach `key`, in order:
// the last one that is not null, or `absent` when there is none; nothing when that one is no
// number.
std::optional<double> WrittenNumber(std::span<const json::JsonValue> objects, SceneRecord record,
                                    std::string_view key, double absent) {
    std::optional<json::JsonValue> last;
    for (json::JsonValue object : objects) {
        for (const json::JsonMember& member : MembersReaching(object, record, key)) {
            if (member.Value.Kind() != json::JsonKind::Null) {
                last = member.Value;
            }
        }
    }
    double value = absent;
    if (last && (last->Kind() != json::JsonKind::Number || !json::ReadDouble(last->Literal(), value))) {
        return std::nullopt;
    }
    return value;
}

// A vector read from the members of `objects` that reach `key`, each of its objects read into
// the same vector in turn, as the decoder does. `nullResets`: null empties the vector (a
// colour) instead of leaving it (a centre). Nothing when the vector is absent or does not read.
std::optional<calc::Vec3> WrittenVector(std::span<const json::JsonValue> objects, SceneRecord record,
                                        std::string_view key, bool nullResets) {
    std::vector<json::JsonValue> written;
    for (json::JsonValue object : objects) {
        for (const json::JsonMember& member : MembersReaching(object, record, key)) {
            if (member.Value.Kind() == json::JsonKind::Null) {
                if (nullResets) {
                    written.clear();
                }
            } else if (member.Value.Kind() == json::JsonKind::Object) {
                written.push_back(member.Value);
            } else {
                return std::nullopt;
            }
        }
    }
    if (written.empty()) {
        return nullResets ? std::nullopt : std::optional<calc::Vec3>(calc::Vec3{});
    }
    std::optional<double> x = WrittenNumber(written, SceneRecord::Vector, "X", 0);
    std::optional<double> y = WrittenNumber(written, SceneRecord::Vector, "Y", 0);
    std::optional<double> z = WrittenNumber(written, SceneRecord::Vector, "Z", 0);
    if (!x || !y || !z) {
        return std::nullopt;
    }
    return calc::Vec3{*x, *y, *z};
}

// The report of one file as it is written: each line goes out at once, and of the findings
// only their number per kind stays behind.
class Report {
public:
    Report(std::string_view path, const ReportSink& out) : file_(common::PlainOrQuoted(path)), out_(out) {}

    const std::string& File() const { return file_; }

    void Line(const std::string& text) {
        if (!failed_ && !out_(text)) {
            failed_ = true;
        }
    }
    bool Failed() const { return failed_; }

    // Counts a finding of `kind`; true when it is one to list.
    bool Counts(FindingKind kind) {
        ++warnings_;
        std::size_t& listed = listed_[static_cast<std::size_t>(kind)];
        if (listed < listedPerKind) {
            ++listed;
            return true;
        }
        ++more_[static_cast<std::size_t>(kind)];
        return false;
    }
    std::size_t Warnings() const { return warnings_; }

    // A line per kind of which some findings were counted but not listed.
    void LeftOut() {
        for (std::size_t kind = 0; kind < more_.size(); ++kind) {
            if (more_[kind] > 0) {
                Line(file_ + ": " + std::to_string(more_[kind]) + " more " +
                     std::string(Plural(static_cast<FindingKind>(kind))) + ", not listed\n");
            }
        }
    }

private:
    static constexpr std::size_t kinds = static_cast<std::size_t>(FindingKind::Count);

    std::string file_;  // as findings name it
    const ReportSink& out_;
    bool failed_ = false;
    std::size_t warnings_ = 0;
    std::array<std::size_t, kinds> listed_{};
    std::array<std::size_t, kinds> more_{};
};

// Walks the document in the order of its text, a top-level member or a sphere at a time, and
// lists the findings of each piece before going on to the next.
class Checker {
public:
    Checker(std::string_view text, const json::JsonDocument& document, Report& report)
        : lines_(text), document_(document), report_(report), camera_(*renderer::SceneCamera()) {
        cameraPlace_ = "; the camera stands at " + Point(camera_.Origin) + " and looks towards " +
                       Point(LookedAt(camera_));
    }

    // Every key tessel does not read, wherever it is, with the nearest key it may have meant;
    // and, when the scene loaded, what the scene does with what the file says.
    void Check(const objects::SceneConfig* scene) {
        json::JsonValue root = document_.Root();
        // A scene was read from the last "Spheres", whose every element became a sphere, in order.
        std::optional<std::size_t> lastSpheres;
        for (json::JsonMember member : root.Members()) {
            if (Reached(SceneRecord::Scene, json::DecodeString(member.RawKey))) {
                lastSpheres = member.KeyOffset;
            }
        }
        if (scene && scene->Spheres.empty() && !lastSpheres) {
            Add(FindingKind::NoSpheres, root.Offset(), "Spheres",
                "absent: the picture shows the ground and the sky alone; list the spheres under \"Spheres\"");
            Flush();
        }
        for (json::JsonMember member : root.Members()) {
            std::string written = json::DecodeString(member.RawKey);
            if (!Reached(SceneRecord::Scene, written)) {
                // Names the schema for editors; nothing else reads it.
                if (written != "$schema") {
                    UnknownKey(member.KeyOffset, written, SceneRecord::Scene, "", false);
                }
                Flush();
                if (report_.Failed()) {
                    return;
                }
                continue;
            }
            const bool read = member.KeyOffset == lastSpheres;
            if (read && scene && scene->Spheres.empty()) {
                Add(FindingKind::NoSpheres, member.Value.Offset(), "Spheres",
                    "empty: the picture shows the ground and the sky alone");
                Flush();
            }
            std::size_t index = 0;
            for (json::JsonValue element : member.Value.Elements()) {
                std::string path = "Spheres[" + std::to_string(index) + "]";
                CheckKeys(element, SceneRecord::Sphere, path, false);
                if (read && scene && index < scene->Spheres.size()) {
                    CheckSphere(FactsOf(scene->Spheres[index]), element, path);
                } else if (read && !scene) {
                    CheckWrittenSphere(element, path);
                }
                Flush();
                if (report_.Failed()) {
                    return;
                }
                ++index;
            }
        }
    }

private:
    struct Finding {
        std::size_t Offset;
        std::string Path;
        std::string Message;
    };

    // Whether a finding of `kind` is listed; the caller then describes it with Add. Findings
    // that are only counted cost no message.
    bool Listed(FindingKind kind) { return report_.Counts(kind); }

    void List(std::size_t offset, std::string path, std::string message) {
        pending_.push_back({offset, std::move(path), std::move(message)});
    }

    void Add(FindingKind kind, std::size_t offset, std::string path, std::string message) {
        if (Listed(kind)) {
            List(offset, std::move(path), std::move(message));
        }
    }

    // Writes the findings of the piece just walked, which all lie inside it, in the order of
    // the text.
    void Flush() {
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const Finding& a, const Finding& b) { return a.Offset < b.Offset; });
        for (const Finding& finding : pending_) {
            json::TextPosition at = lines_.PositionOf(finding.Offset);
            report_.Line(report_.File() + ":" + std::to_string(at.Line) + ":" + std::to_string(at.Column) + ": " +
                         finding.Path + ": " + finding.Message + "\n");
        }
        pending_.clear();
    }

    // `isColor`: a vector that holds a colour, whose keys name the channels.
    void CheckKeys(json::JsonValue object, SceneRecord record, const std::string& path, bool isColor) {
        for (json::JsonMember member : object.Members()) {
            std::string written = json::DecodeString(member.RawKey);
            std::optional<std::string_view> key = Reached(record, written);
            if (!key) {
                UnknownKey(member.KeyOffset, written, record, path, isColor);
                continue;
            }
            std::string keyPath = Join(path, *key);
            if (*key == "Material") {
                CheckKeys(member.Value, SceneRecord::Material, keyPath, false);
            } else if (*key == "Center" || *key == "Color") {
                CheckKeys(member.Value, SceneRecord::Vector, keyPath, *key == "Color");
            }
        }
    }

    void UnknownKey(std::size_t offset, const std::string& written, SceneRecord record, const std::string& path,
                    bool isColor) {
        if (!Listed(FindingKind::UnknownKey)) {
            return;
        }
        std::string keyPath = Join(path, KeyInPath(written));
        std::string message = "unknown key, ignored; ";
        for (SceneRecord other : records) {
            if (other == record) {
                continue;
            }
            if (std::optional<std::string_view> key = Reached(other, written)) {
                List(offset, keyPath, message + "\"" + std::string(*key) + "\" belongs " + std::string(PlaceOf(other)));
                return;
            }
        }
        if (isColor) {
            if (std::optional<std::string_view> channel = ChannelKey(written)) {
                List(offset, keyPath,
                     message + "did you mean \"" + std::string(*channel) +
                         "\"? (red is \"X\", green \"Y\", blue \"Z\")");
                return;
            }
        }
        std::span<const std::string_view> keys = objects::FieldKeys(record);
        if (std::optional<std::string_view> nearest = NearestKey(written, keys)) {
            List(offset, keyPath, message + "did you mean \"" + std::string(*nearest) + "\"?");
            return;
        }
        for (SceneRecord other : records) {
            if (other == record) {
                continue;
            }
            if (std::optional<std::string_view> nearest = NearestKey(written, objects::FieldKeys(other))) {
                List(offset, keyPath,
                     message + "did you mean \"" + std::string(*nearest) + "\", " + std::string(PlaceOf(other)) + "?");
                return;
            }
        }
        message += "the keys here are";
        std::string_view separator = " ";
        for (std::string_view key : keys) {
            message += std::string(separator) + "\"" + std::string(key) + "\"";
            separator = ", ";
        }
        List(offset, keyPath, message);
    }

    // The "Material" objects of a sphere, each read into its material record in turn.
    static std::vector<json::JsonValue> MaterialsOf(json::JsonValue element) {
        std::vector<json::JsonValue> materials;
        for (const json::JsonMember& member : MembersReaching(element, SceneRecord::Sphere, "Material")) {
            if (member.Value.Kind() == json::JsonKind::Object) {
                materials.push_back(member.Value);
            }
        }
        return materials;
    }

    // A sphere of a scene that does not load, checked on what its members say. Its material's
    // type, when absent, is the likely cause of the failure: type 0 wants a colour.
    void CheckWrittenSphere(json::JsonValue element, const std::string& path) {
        if (element.Kind() != json::JsonKind::Object) {
            return;
        }
        const std::array<json::JsonValue, 1> sphere{element};
        std::vector<json::JsonValue> materials = MaterialsOf(element);
        SphereFacts values;
        values.Radius = WrittenNumber(sphere, SceneRecord::Sphere, "Radius", 0);
        values.Center = WrittenVector(sphere, SceneRecord::Sphere, "Center", false);
        values.Color = WrittenVector(materials, SceneRecord::Material, "Color", true);
        values.RefractiveIndex = WrittenNumber(materials, SceneRecord::Material, "RefractiveIndex", 0);
        std::optional<json::JsonValue> type;
        for (json::JsonValue material : materials) {
            for (const json::JsonMember& member : MembersReaching(material, SceneRecord::Material, "MaterialType")) {
                if (member.Value.Kind() != json::JsonKind::Null) {
                    type = member.Value;
                }
            }
        }
        std::int64_t number = 0;
        if (!type) {
            values.MaterialKind = Kind::Lambertian;
            if (!values.Color) {
                if (materials.empty()) {
                    Add(FindingKind::NoMaterialType, element.Offset(), path + ".Material",
                        "absent, so a type 0 material without a colour, which does not load; give the sphere a "
                        "\"Material\" with a \"MaterialType\"");
                } else {
                    Add(FindingKind::NoMaterialType, materials.back().Offset(), path + ".Material.MaterialType",
                        "absent, so 0: a Lambertian, which needs a \"Color\"; give the type: 0 (Lambertian), "
                        "1 (Metal) or 2 (Dielectric)");
                }
            }
        } else if (type->Kind() == json::JsonKind::Number &&
                   json::ReadInt64(type->Literal(), number) == json::Int64Reading::Read) {
            values.MaterialKind = number == 0   ? Kind::Lambertian
                                  : number == 1 ? Kind::Metal
                                  : number == 2 ? Kind::Dielectric
                                                : Kind::None;
        }
        if (values.MaterialKind != Kind::Lambertian && values.MaterialKind != Kind::Metal) {
            values.Color.reset();
        }
        CheckSphere(values, element, path);
    }

    void CheckSphere(const SphereFacts& values, json::JsonValue element, const std::string& path) {
        if (values.Radius && *values.Radius == 0) {
            if (Listed(FindingKind::InvisibleSphere)) {
                std::vector<json::JsonMember> radii = MembersReaching(element, SceneRecord::Sphere, "Radius");
                if (radii.empty()) {
                    List(element.Offset(), path + ".Radius", "absent, so 0: the sphere is invisible; give it a \"Radius\"");
                } else {
                    List(radii.back().Value.Offset(), path + ".Radius", "0: the sphere is invisible");
                }
            }
        } else if (values.Radius && values.Center) {
            switch (SightingOf(camera_, *values.Center, *values.Radius)) {
                case Sighting::BehindCamera:
                    Add(FindingKind::BehindCamera, element.Offset(), path,
                        "wholly behind the camera, never seen directly" + cameraPlace_);
                    break;
                case Sighting::OutsideView:
                    Add(FindingKind::OutsideView, element.Offset(), path,
                        "wholly outside the camera's view, never seen directly" + cameraPlace_);
                    break;
                case Sighting::MayBeSeen: break;
            }
        }

        if (!values.MaterialKind) {
            return;
        }
        const Kind kind = *values.MaterialKind;
        std::vector<json::JsonValue> materials = MaterialsOf(element);
        std::string materialPath = path + ".Material";
        auto last = [&](std::string_view key) -> std::optional<json::JsonMember> {
            std::optional<json::JsonMember> found;
            for (json::JsonValue material : materials) {
                for (const json::JsonMember& member : MembersReaching(material, SceneRecord::Material, key)) {
                    if (member.Value.Kind() != json::JsonKind::Null) {
                        found = member;
                    }
                }
            }
            return found;
        };
        std::size_t materialOffset = materials.empty() ? element.Offset() : materials.back().Offset();

        if (kind == Kind::None) {
            // Only a written type other than 0, 1 and 2 leaves a sphere without a material.
            if (Listed(FindingKind::NoMaterial)) {
                std::optional<json::JsonMember> type = last("MaterialType");
                List(type ? type->Value.Offset() : materialOffset, materialPath + ".MaterialType",
                     (type ? ValueText(type->Value.Literal()) : "the type") +
                         " is no material: the sphere absorbs all light and renders black; use 0 (Lambertian), "
                         "1 (Metal) or 2 (Dielectric)");
            }
            return;
        }
        // Members the material reads and then drops.
        auto ignored = [&](FindingKind findingKind, std::string_view key, std::string_view usedBy) {
            for (json::JsonValue material : materials) {
                for (const json::JsonMember& member : MembersReaching(material, SceneRecord::Material, key)) {
                    Add(findingKind, member.KeyOffset, materialPath + "." + std::string(key),
                        "a " + std::string(NameOf(kind)) + " ignores \"" + std::string(key) +
                            "\" (it is for MaterialType " + std::string(usedBy) + ")");
                }
            }
        };
        if (kind == Kind::Dielectric) {
            ignored(FindingKind::IgnoredColor, "Color", "0 and 1");
        }
        if (kind != Kind::Metal) {
            ignored(FindingKind::IgnoredFuzz, "Fuzz", "1");
        }
        if (kind != Kind::Dielectric) {
            ignored(FindingKind::IgnoredIndex, "RefractiveIndex", "2");
        }

        if (kind == Kind::Dielectric) {
            if (values.RefractiveIndex == 0.0 && Listed(FindingKind::GlassWithoutIndex)) {
                std::optional<json::JsonMember> index = last("RefractiveIndex");
                List(index ? index->Value.Offset() : materialOffset, materialPath + ".RefractiveIndex",
                     std::string(index ? "0" : "absent, so 0") +
                         ": the glass reflects every ray like a mirror; give it, e.g. 1.5 for glass");
            }
            return;
        }
        if (kind == Kind::Metal) {
            // The metal keeps its fuzz limited to 1: the file's value is what was written.
            if (std::optional<json::JsonMember> fuzz = last("Fuzz")) {
                double written = 0;
                if (json::ReadDouble(fuzz->Value.Literal(), written) && written > 1) {
                    Add(FindingKind::FuzzAboveOne, fuzz->Value.Offset(), materialPath + ".Fuzz",
                        ValueText(fuzz->Value.Literal()) + " is above 1 and acts as 1");
                }
            }
        }
        auto outside = [](double component) { return !(component >= 0 && component <= 1); };
        if (!values.Color) {
            return;
        }
        const calc::Vec3 color = *values.Color;
        if ((outside(color.X) || outside(color.Y) || outside(color.Z)) && Listed(FindingKind::ColorOutOfRange)) {
            std::optional<json::JsonMember> written = last("Color");
            List(written ? written->Value.Offset() : materialOffset, materialPath + ".Color",
                 "components outside 0..1 " + Point(color) +
                     ": colours are fractions of the light passed on, 0.8 for 204 of 255");
        }
    }

    json::LineCursor lines_;
    const json::JsonDocument& document_;
    Report& report_;
    emitters::Camera camera_;
    std::string cameraPlace_;
    std::vector<Finding> pending_;  // of the piece being walked, listed ones only
};

// The summary after the findings: "scene.json: 3 spheres (1 Lambertian, 2 Metal), 2 warnings".
std::string Summary(const Report& report, const objects::SceneConfig* scene) {
    std::string text = report.File() + ": ";
    if (!scene) {
        text += "does not load";
    } else {
        std::size_t spheres = scene->Spheres.size();
        text += std::to_string(spheres) + (spheres == 1 ? " sphere" : " spheres");
        std::array<std::size_t, 4> counts{};
        for (const objects::Sphere& sphere : scene->Spheres) {
            ++counts[static_cast<std::size_t>(KindOf(sphere.Material.get()))];
        }
        constexpr std::array<std::string_view, 4> names{"Lambertian", "Metal", "Dielectric", "without a material"};
        std::string_view separator = " (";
        for (std::size_t kind = 0; kind < counts.size(); ++kind) {
            if (counts[kind] > 0) {
                text += std::string(separator) + std::to_string(counts[kind]) + " " + std::string(names[kind]);
                separator = ", ";
            }
        }
        if (separator == ", ") {
            text += ")";
        }
    }
    std::size_t warnings = report.Warnings();
    if (warnings > 0) {
        text += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    } else if (scene) {
        text += ", no warnings";
    }
    return text + "\n";
}

}  // namespace

int CheckSceneFile(const std::string& path, const ReportSink& out) {
    Report report(path, out);
    // The load is tessel's own, step by step, so its verdict and its scene are tessel's; the
    // text it read is then searched for the places of what looks mistaken.
    std::string text;
    common::MaybeError loadError = driver::ReadSceneFile(path, text);
    std::optional<objects::SceneConfig> scene;
    if (!loadError) {
        scene.emplace();
        if ((loadError = objects::UnmarshalSceneConfig(text, path, *scene))) {
            scene.reset();
        }
    }
    if (loadError) {
        report.Line("Failed to load spheres from JSON: " + loadError->Text + "\n");
    }
    try {
        json::JsonDocument document;
        if (!document.Read(text)) {
            Checker checker(text, document, report);
            checker.Check(scene ? &*scene : nullptr);
        }
    } catch (const std::bad_alloc&) {
        // What is listed stays listed; the rest of the file goes unchecked. A scene that does
        // not load has its verdict already, and the findings are only a help.
        if (scene) {
            report.Line(report.File() + ": not enough memory for checking the scene\n");
            return 2;
        }
    }
    report.LeftOut();
    report.Line(Summary(report, scene ? &*scene : nullptr));
    if (loadError || report.Failed()) {
        return 2;
    }
    return report.Warnings() > 0 ? 1 : 0;
}

}  // namespace check
