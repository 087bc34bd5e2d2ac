// SPDX-License-Identifier: Apache-2.0
#include "check/scene_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "check/nearest_key.h"
#include "check/view.h"
#include "common/quote.h"
#include "driver/scene_loader.h"
#include "json/text.h"
#include "objects/scene_decoder.h"
#include "objects/scene_fault.h"
#include "renderer/renderer.h"

namespace check {

namespace {

using objects::MaterialKind;
using objects::SceneField;
using objects::SceneRecord;

constexpr std::array<SceneRecord, 4> records{SceneRecord::Scene, SceneRecord::Sphere, SceneRecord::Material,
                                             SceneRecord::Vector};
constexpr std::array<MaterialKind, 3> materialKinds{MaterialKind::Lambertian, MaterialKind::Metal,
                                                    MaterialKind::Dielectric};

// The kinds of findings, each listed up to listedPerKind times in a file. Within one sphere
// the findings of one kind are made in the order of the text, so the ones listed are the
// first ones in the file.
enum class FindingKind {
    // A fault that makes the load fail, as tessel reports it.
    Fault,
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
constexpr std::size_t findingKinds = static_cast<std::size_t>(FindingKind::Count);

// The findings of a kind, counted: "... 12 more unknown keys, not listed".
std::string_view Plural(FindingKind kind) {
    switch (kind) {
        case FindingKind::Fault: return "faults";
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

// The members that a material reads and drops unless its kind uses them, with the finding of
// each when it is dropped.
constexpr std::array<std::pair<SceneField, FindingKind>, 3> droppedMembers{{
    {SceneField::Color, FindingKind::IgnoredColor},
    {SceneField::Fuzz, FindingKind::IgnoredFuzz},
    {SceneField::RefractiveIndex, FindingKind::IgnoredIndex},
}};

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
        case SceneRecord::Vector: return "inside \"Center\" or \"Color\"";
    }
    return {};
}

// The keys of a record's fields.
std::vector<std::string_view> KeysOf(SceneRecord record) {
    std::vector<std::string_view> keys;
    for (SceneField field : objects::FieldsOf(record)) {
        keys.push_back(objects::KeyOf(field));
    }
    return keys;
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

// The material types that use a member, as a message lists them: "0 and 1".
std::string TypesUsing(SceneField field) {
    std::string types;
    for (MaterialKind kind : materialKinds) {
        if (objects::MaterialUses(kind, field)) {
            types += (types.empty() ? "" : " and ") + std::to_string(static_cast<std::int64_t>(kind));
        }
    }
    return types;
}

// The types a file can give, as a message offers them: "0 (Lambertian), 1 (Metal) or 2
// (Dielectric)".
std::string TypeChoices() {
    std::string choices;
    for (std::size_t i = 0; i < materialKinds.size(); ++i) {
        choices += std::string(i == 0                          ? ""
                               : i + 1 == materialKinds.size() ? " or "
                                                               : ", ") +
                   std::to_string(static_cast<std::int64_t>(materialKinds[i])) + " (" +
                   std::string(objects::NameOf(materialKinds[i])) + ")";
    }
    return choices;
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

// The findings of one file, kept until the file has been read to its end: only then is it
// known which list of spheres the scene holds (a later list replaces an earlier one) and
// whether the text is JSON at all. Findings past listedPerKind of a kind are only counted,
// and cost no message.
class Findings {
public:
    // Whether a finding of `kind` is listed, counting it; the caller then describes it with List.
    bool Listed(FindingKind kind) { return ++counts_[static_cast<std::size_t>(kind)] <= listedPerKind; }

    void List(FindingKind kind, std::size_t offset, std::string path, std::string message) {
        objects::SceneFault warning = objects::FaultSaying(std::move(message));
        warning.Offset = offset;
        warning.Path = std::move(path);
        listed_.push_back({kind, std::move(warning)});
    }

    void AddFault(const objects::SceneFault& fault) {
        if (Listed(FindingKind::Fault)) {
            listed_.push_back({FindingKind::Fault, fault});
        }
    }

    void Add(FindingKind kind, std::size_t offset, std::string path, std::string message) {
        if (Listed(kind)) {
            List(kind, offset, std::move(path), std::move(message));
        }
    }

    // Forgets the findings about spheres of a list that a later one replaced; its unknown keys
    // stay, as they stay unread.
    void ForgetSpheres() {
        std::erase_if(listed_, [](const Finding& finding) { return IsAboutSpheres(finding.Kind); });
        for (std::size_t kind = 0; kind < findingKinds; ++kind) {
            if (IsAboutSpheres(static_cast<FindingKind>(kind))) {
                counts_[kind] = 0;
            }
        }
    }

    void Clear() { *this = Findings{}; }

    std::size_t Faults() const { return counts_[static_cast<std::size_t>(FindingKind::Fault)]; }
    std::size_t Warnings() const {
        std::size_t total = 0;
        for (std::size_t count : counts_) {
            total += count;
        }
        return total - Faults();
    }

    // A line per finding listed, faults and warnings alike, in the order of the text
    // ("scene.json:4:7: Spheres[0].Radious: ..."); false when `line` fails.
    template <class WriteLine>
    bool Write(std::string_view text, const std::string& path, WriteLine line) {
        std::stable_sort(listed_.begin(), listed_.end(),
                         [](const Finding& a, const Finding& b) { return a.Fault.Offset < b.Fault.Offset; });
        json::LineCursor lines(text);
        for (Finding& finding : listed_) {
            if (finding.Fault.Offset != objects::noOffset) {
                finding.Fault.Position = lines.PositionOf(finding.Fault.Offset);
            }
            if (!line(objects::FormatFault(path, finding.Fault) + "\n")) {
                return false;
            }
        }
        return true;
    }

    template <class WriteLine>
    bool WriteLeftOut(const std::string& file, WriteLine line) {
        for (std::size_t kind = 0; kind < findingKinds; ++kind) {
            if (counts_[kind] > listedPerKind &&
                !line(file + ": " + std::to_string(counts_[kind] - listedPerKind) + " more " +
                      std::string(Plural(static_cast<FindingKind>(kind))) + ", not listed\n")) {
                return false;
            }
        }
        return true;
    }

private:
    // A warning is written as a fault is, without a hint.
    struct Finding {
        FindingKind Kind;
        objects::SceneFault Fault;
    };

    // The faults stay with the spheres of a replaced list: tessel fails on them all the same.
    static bool IsAboutSpheres(FindingKind kind) {
        return kind != FindingKind::Fault && kind != FindingKind::UnknownKey && kind != FindingKind::NoSpheres;
    }

    std::vector<Finding> listed_;
    std::array<std::size_t, findingKinds> counts_{};
};

// Listens to the decoder's reading of a scene and finds what is likely a mistake: every key
// tessel does not read, wherever it is, with the nearest key it may have meant; and what
// each sphere comes to against what the file says.
class Checker final : public objects::SceneListener {
public:
    explicit Checker(std::size_t rootOffset) : rootOffset_(rootOffset), camera_(*renderer::SceneCamera()) {
        cameraPlace_ =
            "; the camera stands at " + Point(camera_.Origin) + " and looks towards " + Point(LookedAt(camera_));
    }

    void Field(const objects::FieldMet& field) override {
        Guarded([&] {
            if (field.Field == SceneField::Spheres) {
                findings_.ForgetSpheres();
                lastList_ = field.ValueOffset;
                kindCounts_ = {};
                spheres_ = 0;
            }
            for (auto [member, finding] : droppedMembers) {
                if (field.Field == member) {
                    materialMembers_.push_back({member, finding, field.KeyOffset});
                }
            }
        });
    }

    void UnknownKey(SceneRecord record, const objects::ScenePath* path, std::string_view key,
                    std::size_t keyOffset) override {
        // "$schema" names the schema for editors; nothing else reads it.
        if (record == SceneRecord::Scene && key == "$schema") {
            return;
        }
        Guarded([&] {
            const bool isColor = path && path->Field == objects::KeyOf(SceneField::Color);
            Unknown(keyOffset, key, record, path ? path->Text() : std::string(), isColor);
        });
    }

    void OutOfRange(SceneField field, const objects::ScenePath& path, std::size_t valueOffset,
                    std::string_view written) override {
        Guarded([&] {
            if (field == SceneField::MaterialType) {
                findings_.Add(FindingKind::NoMaterial, valueOffset, path.Text(),
                              ValueText(written) +
                                  " is no material: the sphere absorbs all light and renders black; use " +
                                  TypeChoices());
            } else if (field == SceneField::Fuzz) {
                findings_.Add(FindingKind::FuzzAboveOne, valueOffset, path.Text(),
                              ValueText(written) + " is above 1 and acts as 1");
            }
        });
    }

    void Sphere(const objects::SphereRead& sphere) override {
        Guarded([&] {
            ++spheres_;
            if (sphere.Kind) {
                ++kindCounts_[static_cast<std::size_t>(*sphere.Kind)];
            }
            const std::string path = sphere.Path.Text();
            CheckType(sphere, path);
            CheckPlace(sphere, path);
            if (sphere.Kind) {
                CheckMaterial(sphere, *sphere.Kind, path);
            }
        });
        materialMembers_.clear();
    }

    void Fault(const objects::SceneFault& fault) override {
        Guarded([&] { findings_.AddFault(fault); });
    }

    void Unfinished() override { unfinished_ = true; }

    // After the whole file, given the fault the load failed with: what the scene as a whole
    // says, when it loaded.
    void Finish(const std::optional<objects::SceneFault>& fault) {
        if (unfinished_) {
            // The text is no scene: its syntax error is all there is to say.
            findings_.Clear();
            if (fault) {
                Guarded([&] { findings_.AddFault(*fault); });
            }
            return;
        }
        if (fault) {
            return;
        }
        Guarded([&] {
            if (!lastList_) {
                findings_.Add(FindingKind::NoSpheres, rootOffset_, "Spheres",
                              "absent: the picture shows the ground and the sky alone; list the spheres under "
                              "\"Spheres\"");
            } else if (spheres_ == 0) {
                findings_.Add(FindingKind::NoSpheres, *lastList_, "Spheres",
                              "empty: the picture shows the ground and the sky alone");
            }
        });
    }

    Findings& Found() { return findings_; }
    bool OutOfMemory() const { return outOfMemory_; }

    // The summary of a loaded scene: "3 spheres (1 Lambertian, 2 Metal)".
    std::string Spheres() const {
        std::string text = std::to_string(spheres_) + (spheres_ == 1 ? " sphere" : " spheres");
        std::string_view separator = " (";
        for (std::size_t kind = 0; kind < kindCounts_.size(); ++kind) {
            if (kindCounts_[kind] > 0) {
                const auto material = static_cast<MaterialKind>(kind);
                const std::string name =
                    material == MaterialKind::Absorbing ? "without a material" : std::string(objects::NameOf(material));
                text += std::string(separator) + std::to_string(kindCounts_[kind]) + " " + name;
                separator = ", ";
            }
        }
        return separator == ", " ? text + ")" : text;
    }

private:
    // A member of a material that its kind may not use, as the decoder met it.
    struct MaterialMember {
        SceneField Field;
        FindingKind Dropped;
        std::size_t KeyOffset;
    };

    // Runs one step of the check. Running out of memory ends the check, not the load: what is
    // listed stays listed, and the rest of the file goes unchecked.
    template <class Step>
    void Guarded(Step step) {
        if (outOfMemory_) {
            return;
        }
        try {
            step();
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
        }
    }

    void Unknown(std::size_t offset, std::string_view written, SceneRecord record, const std::string& path,
                 bool isColor) {
        if (!findings_.Listed(FindingKind::UnknownKey)) {
            return;
        }
        auto list = [&](const std::string& message) {
            findings_.List(FindingKind::UnknownKey, offset, Join(path, KeyInPath(written)),
                           "unknown key, ignored; " + message);
        };
        for (SceneRecord other : records) {
            if (other == record) {
                continue;
            }
            if (std::optional<SceneField> field = objects::FieldReached(other, written)) {
                list("\"" + std::string(objects::KeyOf(*field)) + "\" belongs " + std::string(PlaceOf(other)));
                return;
            }
        }
        if (isColor) {
            if (std::optional<std::string_view> channel = ChannelKey(written)) {
                list("did you mean \"" + std::string(*channel) + "\"? (red is \"X\", green \"Y\", blue \"Z\")");
                return;
            }
        }
        const std::vector<std::string_view> keys = KeysOf(record);
        if (std::optional<std::string_view> nearest = NearestKey(written, keys)) {
            list("did you mean \"" + std::string(*nearest) + "\"?");
            return;
        }
        for (SceneRecord other : records) {
            if (other == record) {
                continue;
            }
            if (std::optional<std::string_view> nearest = NearestKey(written, KeysOf(other))) {
                list("did you mean \"" + std::string(*nearest) + "\", " + std::string(PlaceOf(other)) + "?");
                return;
            }
        }
        std::string message = "the keys here are";
        std::string_view separator = " ";
        for (std::string_view key : keys) {
            message += std::string(separator) + "\"" + std::string(key) + "\"";
            separator = ", ";
        }
        list(message);
    }

    // A material without a type is a Lambertian, which needs a colour: without one, the likely
    // cause of a scene that does not load.
    void CheckType(const objects::SphereRead& sphere, const std::string& path) {
        if (sphere.TypeAt != objects::notWritten || sphere.Color) {
            return;
        }
        if (sphere.MaterialAt == objects::notWritten) {
            findings_.Add(FindingKind::NoMaterialType, sphere.Offset, path + ".Material",
                          "absent, so a type 0 material without a colour, which does not load; give the sphere a "
                          "\"Material\" with a \"MaterialType\"");
        } else {
            findings_.Add(FindingKind::NoMaterialType, sphere.MaterialAt, path + ".Material.MaterialType",
                          "absent, so 0: a " + std::string(objects::NameOf(MaterialKind::Lambertian)) +
                              ", which needs a \"Color\"; give the type: " + TypeChoices());
        }
    }

    // A sphere that no ray from the camera reaches directly.
    void CheckPlace(const objects::SphereRead& sphere, const std::string& path) {
        if (sphere.Radius == 0.0) {
            if (sphere.RadiusAt == objects::notWritten) {
                findings_.Add(FindingKind::InvisibleSphere, sphere.Offset, path + ".Radius",
                              "absent, so 0: the sphere is invisible; give it a \"Radius\"");
            } else {
                findings_.Add(FindingKind::InvisibleSphere, sphere.RadiusAt, path + ".Radius",
                              "0: the sphere is invisible");
            }
            return;
        }
        if (!sphere.Radius || !sphere.Center) {
            return;
        }
        switch (SightingOf(camera_, *sphere.Center, *sphere.Radius)) {
            case Sighting::BehindCamera:
                findings_.Add(FindingKind::BehindCamera, sphere.Offset, path,
                              "wholly behind the camera, never seen directly" + cameraPlace_);
                break;
            case Sighting::OutsideView:
                findings_.Add(FindingKind::OutsideView, sphere.Offset, path,
                              "wholly outside the camera's view, never seen directly" + cameraPlace_);
                break;
            case Sighting::MayBeSeen: break;
        }
    }

    // Members the material reads and then drops, a glass that acts as a mirror, a colour that
    // is no fraction of the light.
    void CheckMaterial(const objects::SphereRead& sphere, MaterialKind kind, const std::string& path) {
        if (kind == MaterialKind::Absorbing) {
            return;
        }
        const std::string materialPath = path + ".Material";
        for (const MaterialMember& member : materialMembers_) {
            if (!objects::MaterialUses(kind, member.Field)) {
                const std::string key(objects::KeyOf(member.Field));
                findings_.Add(member.Dropped, member.KeyOffset, materialPath + "." + key,
                              "a " + std::string(objects::NameOf(kind)) + " ignores \"" + key +
                                  "\" (it is for MaterialType " + TypesUsing(member.Field) + ")");
            }
        }
        const std::size_t materialAt = sphere.MaterialAt == objects::notWritten ? sphere.Offset : sphere.MaterialAt;
        if (kind == MaterialKind::Dielectric && sphere.RefractiveIndex == 0.0) {
            const bool written = sphere.RefractiveIndexAt != objects::notWritten;
            findings_.Add(FindingKind::GlassWithoutIndex, written ? sphere.RefractiveIndexAt : materialAt,
                          materialPath + ".RefractiveIndex",
                          std::string(written ? "0" : "absent, so 0") +
                              ": the glass reflects every ray like a mirror; give it, e.g. 1.5 for glass");
        }
        auto outside = [](double component) { return !(component >= 0 && component <= 1); };
        if (objects::MaterialUses(kind, SceneField::Color) && sphere.Color &&
            (outside(sphere.Color->X) || outside(sphere.Color->Y) || outside(sphere.Color->Z))) {
            findings_.Add(FindingKind::ColorOutOfRange, sphere.ColorAt, materialPath + ".Color",
                          "components outside 0..1 " + Point(*sphere.Color) +
                              ": colours are fractions of the light passed on, 0.8 for 204 of 255");
        }
    }

    std::size_t rootOffset_;
    emitters::Camera camera_;
    std::string cameraPlace_;
    Findings findings_;
    // The members of the sphere being read that its material may not use.
    std::vector<MaterialMember> materialMembers_;
    // Of the last list of spheres: where its value stands, how many spheres, how many of each kind.
    std::optional<std::size_t> lastList_;
    std::size_t spheres_ = 0;
    std::array<std::size_t, 4> kindCounts_{};
    bool unfinished_ = false;
    bool outOfMemory_ = false;
};

}  // namespace

int CheckSceneFile(const std::string& path, const ReportSink& out) {
    const std::string file = common::PlainOrQuoted(path);
    bool failed = false;
    auto line = [&](const std::string& text) {
        failed = failed || !out(text);
        return !failed;
    };
    std::string text;
    if (common::MaybeError readError = driver::ReadSceneFile(path, text)) {
        line(readError->Text + "\n");
        line(file + ": does not load\n");
        return 2;
    }
    // The load is tessel's own, so its verdict and its scene are tessel's; the checker listens
    // to it as it reads. The top-level value's place is where an absent sphere list is reported.
    Checker checker(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
    const std::optional<objects::SceneFault> fault = driver::DecodeSceneText(text, checker);
    if (fault && fault->Cause != objects::FaultCause::Text) {
        line(objects::FormatFault(path, *fault) + "\n");
        line(file + ": does not load\n");
        return 2;
    }
    checker.Finish(fault);
    Findings& findings = checker.Found();
    if (!findings.Write(text, path, line)) {
        return 2;
    }
    if (checker.OutOfMemory()) {
        line(file + ": not enough memory for checking the scene\n");
        return 2;
    }
    findings.WriteLeftOut(file, line);
    auto counted = [](std::size_t count, const char* one) {
        return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
    };
    std::string summary = file + ": ";
    if (fault) {
        summary += "does not load";
        if (findings.Faults() > 0) {
            summary += ", " + counted(findings.Faults(), "error");
        }
    } else {
        summary += checker.Spheres();
    }
    const std::size_t warnings = findings.Warnings();
    if (warnings > 0) {
        summary += ", " + counted(warnings, "warning");
    } else if (!fault) {
        summary += ", no warnings";
    }
    line(summary + "\n");
    if (fault || failed) {
        return 2;
    }
    return warnings > 0 ? 1 : 0;
}

}  // namespace check
