// SPDX-License-Identifier: Apache-2.0
#include "check/scene_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>

#include "check/nearest_key.h"
#include "check/view.h"
#include "common/quote.h"
#include "driver/scene_loader.h"
#include "material/material.h"
#include "json/reader.h"
#include "json/text.h"
#include "objects/scene_decoder.h"
#include "renderer/renderer.h"

namespace check {

namespace {

using objects::SceneRecord;

constexpr std::array<SceneRecord, 4> records{SceneRecord::Scene, SceneRecord::Sphere, SceneRecord::Material,
                                             SceneRecord::Vector};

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

// A written key as it appears in a path: as it stands when it is plain, else quoted.
std::string KeyInPath(std::string_view key) {
    bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) {
        return c > ' ' && c < 0x7F && c != '.' && c != '"' && c != '\\' && c != '[';
    });
    return plain ? std::string(key) : common::QuoteText(key);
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

MaterialCounts CountMaterials(const objects::SceneConfig& scene) {
    MaterialCounts counts;
    for (const objects::Sphere& sphere : scene.Spheres) {
        switch (KindOf(sphere.Material.get())) {
            case Kind::Lambertian: ++counts.Lambertian; break;
            case Kind::Metal: ++counts.Metal; break;
            case Kind::Dielectric: ++counts.Dielectric; break;
            case Kind::None: ++counts.None; break;
        }
    }
    return counts;
}

std::string_view NameOf(Kind kind) {
    switch (kind) {
        case Kind::Lambertian: return "Lambertian";
        case Kind::Metal: return "Metal";
        case Kind::Dielectric: return "Dielectric";
        default: return "material";
    }
}

class Checker {
public:
    Checker(std::string_view text, const json::JsonDocument& document)
        : lines_(text), document_(document) {}

    // Every key tessel does not read, wherever it is, with the nearest key it may have meant.
    void CheckKeys() { CheckKeys(document_.Root(), SceneRecord::Scene, "", false); }

    // What the loaded scene does with what the file says.
    void CheckScene(const objects::SceneConfig& scene, const emitters::Camera& camera) {
        json::JsonValue root = document_.Root();
        std::vector<json::JsonMember> spheresMembers = MembersReaching(root, SceneRecord::Scene, "Spheres");
        if (scene.Spheres.empty()) {
            if (spheresMembers.empty()) {
                Add(root.Offset(), "Spheres",
                    "absent: the picture shows the ground and the sky alone; list the spheres under \"Spheres\"");
            } else {
                Add(spheresMembers.back().Value.Offset(), "Spheres",
                    "empty: the picture shows the ground and the sky alone");
            }
            return;
        }
        // A scene with spheres was read from the last "Spheres", an array whose every element
        // became a sphere, in order.
        std::size_t index = 0;
        for (json::JsonValue element : spheresMembers.back().Value.Elements()) {
            if (index >= scene.Spheres.size()) {
                break;
            }
            CheckSphere(scene.Spheres[index], element, "Spheres[" + std::to_string(index) + "]", camera);
            ++index;
        }
    }

    std::vector<Finding> TakeFindings() {
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Finding> sorted;
        for (auto& [offset, finding] : findings_) {
            sorted.push_back(std::move(finding));
        }
        return sorted;
    }

private:
    void Add(std::size_t offset, std::string path, std::string message) {
        json::TextPosition at = lines_.PositionOf(offset);
        findings_.push_back({offset, Finding{at.Line, at.Column, std::move(path), std::move(message)}});
    }

    // `isColor`: a vector that holds a colour, whose keys name the channels.
    void CheckKeys(json::JsonValue object, SceneRecord record, const std::string& path, bool isColor) {
        for (json::JsonMember member : object.Members()) {
            std::string written = json::DecodeString(member.RawKey);
            std::optional<std::string_view> key = Reached(record, written);
            if (!key) {
                // Names the schema for editors; nothing else reads it.
                if (!(record == SceneRecord::Scene && written == "$schema")) {
                    UnknownKey(member.KeyOffset, written, record, path, isColor);
                }
                continue;
            }
            std::string keyPath = Join(path, *key);
            json::JsonValue value = member.Value;
            if (*key == "Spheres") {
                std::size_t index = 0;
                for (json::JsonValue element : value.Elements()) {
                    CheckKeys(element, SceneRecord::Sphere, keyPath + "[" + std::to_string(index++) + "]", false);
                }
            } else if (*key == "Material") {
                CheckKeys(value, SceneRecord::Material, keyPath, false);
            } else if (*key == "Center" || *key == "Color") {
                CheckKeys(value, SceneRecord::Vector, keyPath, *key == "Color");
            }
        }
    }

    void UnknownKey(std::size_t offset, const std::string& written, SceneRecord record, const std::string& path,
                    bool isColor) {
        std::string keyPath = Join(path, KeyInPath(written));
        std::string message = "unknown key, ignored; ";
        for (SceneRecord other : records) {
            if (other == record) {
                continue;
            }
            if (std::optional<std::string_view> key = Reached(other, written)) {
                Add(offset, keyPath, message + "\"" + std::string(*key) + "\" belongs " + std::string(PlaceOf(other)));
                return;
            }
        }
        if (isColor) {
            if (std::optional<std::string_view> channel = ChannelKey(written)) {
                Add(offset, keyPath,
                    message + "did you mean \"" + std::string(*channel) +
                        "\"? (red is \"X\", green \"Y\", blue \"Z\")");
                return;
            }
        }
        std::span<const std::string_view> keys = objects::FieldKeys(record);
        if (std::optional<std::string_view> nearest = NearestKey(written, keys)) {
            Add(offset, keyPath, message + "did you mean \"" + std::string(*nearest) + "\"?");
            return;
        }
        for (SceneRecord other : records) {
            if (other == record) {
                continue;
            }
            if (std::optional<std::string_view> nearest = NearestKey(written, objects::FieldKeys(other))) {
                Add(offset, keyPath,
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
        Add(offset, keyPath, message);
    }

    void CheckSphere(const objects::Sphere& sphere, json::JsonValue element, const std::string& path,
                     const emitters::Camera& camera) {
        std::vector<json::JsonMember> radii = MembersReaching(element, SceneRecord::Sphere, "Radius");
        if (sphere.Radius == 0) {
            if (radii.empty()) {
                Add(element.Offset(), path + ".Radius", "absent, so 0: the sphere is invisible; give it a \"Radius\"");
            } else {
                Add(radii.back().Value.Offset(), path + ".Radius", "0: the sphere is invisible");
            }
        } else {
            std::string cameraPlace = "; the camera stands at " + Point(camera.Origin) + " and looks towards " +
                                  Point(LookedAt(camera));
            switch (SightingOf(camera, sphere.Center, sphere.Radius)) {
                case Sighting::BehindCamera:
                    Add(element.Offset(), path, "wholly behind the camera, never seen directly" + cameraPlace);
                    break;
                case Sighting::OutsideView:
                    Add(element.Offset(), path, "wholly outside the camera's view, never seen directly" + cameraPlace);
                    break;
                case Sighting::MayBeSeen: break;
            }
        }

        // The material record was read from every "Material" object of the element in turn.
        std::vector<json::JsonValue> materials;
        for (const json::JsonMember& member : MembersReaching(element, SceneRecord::Sphere, "Material")) {
            if (member.Value.Kind() == json::JsonKind::Object) {
                materials.push_back(member.Value);
            }
        }
        Kind kind = KindOf(sphere.Material.get());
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
            std::optional<json::JsonMember> type = last("MaterialType");
            Add(type ? type->Value.Offset() : materialOffset, materialPath + ".MaterialType",
                std::string(type ? type->Value.Literal() : "the type") +
                    " is no material: the sphere absorbs all light and renders black; use 0 (Lambertian), "
                    "1 (Metal) or 2 (Dielectric)");
            return;
        }
        // Members the material reads and then drops.
        auto ignored = [&](std::string_view key, std::string_view usedBy) {
            for (json::JsonValue material : materials) {
                for (const json::JsonMember& member : MembersReaching(material, SceneRecord::Material, key)) {
                    Add(member.KeyOffset, materialPath + "." + std::string(key),
                        "a " + std::string(NameOf(kind)) + " ignores \"" + std::string(key) +
                            "\" (it is for MaterialType " + std::string(usedBy) + ")");
                }
            }
        };
        if (kind == Kind::Dielectric) {
            ignored("Color", "0 and 1");
        }
        if (kind != Kind::Metal) {
            ignored("Fuzz", "1");
        }
        if (kind != Kind::Dielectric) {
            ignored("RefractiveIndex", "2");
        }

        if (const auto* dielectric = dynamic_cast<const material::Dielectric*>(sphere.Material.get())) {
            if (dielectric->RefIdx == 0) {
                std::optional<json::JsonMember> index = last("RefractiveIndex");
                Add(index ? index->Value.Offset() : materialOffset, materialPath + ".RefractiveIndex",
                    std::string(index ? "0" : "absent, so 0") +
                        ": the glass reflects every ray like a mirror; give it, e.g. 1.5 for glass");
            }
            return;
        }
        calc::Vec3 color;
        if (const auto* lambertian = dynamic_cast<const material::Lambertian*>(sphere.Material.get())) {
            color = lambertian->Albedo;
        } else if (const auto* metal = dynamic_cast<const material::Metal*>(sphere.Material.get())) {
            color = metal->Albedo;
            // The metal keeps its fuzz limited to 1: the file's value is what was written.
            if (std::optional<json::JsonMember> fuzz = last("Fuzz")) {
                double written = 0;
                if (json::ReadDouble(fuzz->Value.Literal(), written) && written > 1) {
                    Add(fuzz->Value.Offset(), materialPath + ".Fuzz",
                        std::string(fuzz->Value.Literal()) + " is above 1 and acts as 1");
                }
            }
        }
        auto outside = [](double component) { return !(component >= 0 && component <= 1); };
        if (outside(color.X) || outside(color.Y) || outside(color.Z)) {
            std::optional<json::JsonMember> written = last("Color");
            Add(written ? written->Value.Offset() : materialOffset, materialPath + ".Color",
                "components outside 0..1 " + Point(color) +
                    ": colours are fractions of the light passed on, 0.8 for 204 of 255");
        }
    }

    json::LineMap lines_;
    const json::JsonDocument& document_;
    std::vector<std::pair<std::size_t, Finding>> findings_;
};

}  // namespace

SceneReport CheckSceneFile(const std::string& path) {
    SceneReport report;
    // The load is tessel's own, step by step, so its verdict and its scene are tessel's; the
    // text it read is then searched for the places of what looks mistaken.
    std::string text;
    if ((report.LoadError = driver::ReadSceneFile(path, text))) {
        return report;
    }
    std::optional<objects::SceneConfig> scene(std::in_place);
    if ((report.LoadError = driver::DecodeScene(text, path, *scene))) {
        scene.reset();
    }
    json::JsonDocument document;
    if (document.Read(text)) {
        return report;
    }
    Checker checker(text, document);
    checker.CheckKeys();
    if (scene) {
        renderer::WorldAndCamera world = renderer::CreateWorld(*scene, renderer::WorldSearch::ForRendering);
        checker.CheckScene(*scene, *world.Camera);
        report.Spheres = scene->Spheres.size();
        report.Materials = CountMaterials(*scene);
    }
    report.Findings = checker.TakeFindings();
    return report;
}

std::string ReportText(std::string_view path, const SceneReport& report) {
    std::string text;
    if (report.LoadError) {
        text += "Failed to load spheres from JSON: " + report.LoadError->Text + "\n";
    }
    // A plain path is shown as it stands, the way compilers name files; another is quoted.
    const std::string file = common::PlainOrQuoted(path);
    for (const Finding& finding : report.Findings) {
        text += file + ":" + std::to_string(finding.Line) + ":" + std::to_string(finding.Column) + ": " + finding.Path +
                ": " + finding.Message + "\n";
    }
    text += file + ": ";
    if (report.LoadError) {
        text += "does not load";
    } else {
        text += std::to_string(report.Spheres) + (report.Spheres == 1 ? " sphere" : " spheres");
        std::vector<std::string> kinds;
        auto kindCount = [&](std::size_t count, std::string_view name) {
            if (count > 0) {
                kinds.push_back(std::to_string(count) + " " + std::string(name));
            }
        };
        kindCount(report.Materials.Lambertian, "Lambertian");
        kindCount(report.Materials.Metal, "Metal");
        kindCount(report.Materials.Dielectric, "Dielectric");
        kindCount(report.Materials.None, "without a material");
        if (!kinds.empty()) {
            text += " (";
            for (std::size_t i = 0; i < kinds.size(); ++i) {
                text += (i > 0 ? ", " : "") + kinds[i];
            }
            text += ")";
        }
    }
    std::size_t warnings = report.Findings.size();
    if (warnings > 0) {
        text += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    } else if (!report.LoadError) {
        text += ", no warnings";
    }
    return text + "\n";
}

int ExitStatus(const std::vector<SceneReport>& reports) {
    int status = 0;
    for (const SceneReport& report : reports) {
        status = std::max(status, report.LoadError ? 2 : report.Findings.empty() ? 0 : 1);
    }
    return status;
}

}  // namespace check
