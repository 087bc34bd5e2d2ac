// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the scene decoder. Besides the sanitizers' own checks, every
// outcome must be a decoded scene or a single-line error that names the file, and every
// offset the decoder tells a listener must lie within the text, as a tool reporting on scene
// files relies on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/stream.h"
#include "objects/scene_decoder.h"

namespace {

class OffsetChecker final : public objects::SceneListener {
public:
    explicit OffsetChecker(std::size_t size) : size_(size) {}

    void Field(const objects::FieldMet& field) override {
        Within(field.KeyOffset);
        Within(field.ValueOffset);
        field.Path.Text();
    }
    void UnknownKey(objects::SceneRecord, const objects::ScenePath* path, std::string_view,
                    std::size_t keyOffset) override {
        Within(keyOffset);
        if (path != nullptr) {
            path->Text();
        }
    }
    void OutOfRange(objects::SceneField, const objects::ScenePath& path, std::size_t valueOffset,
                    std::string_view) override {
        Within(valueOffset);
        path.Text();
    }
    void Sphere(const objects::SphereRead& sphere) override {
        Within(sphere.Offset);
        for (std::size_t at :
             {sphere.RadiusAt, sphere.TypeAt, sphere.MaterialAt, sphere.ColorAt, sphere.RefractiveIndexAt}) {
            if (at != objects::notWritten) {
                Within(at);
            }
        }
    }

    void Fault(const objects::SceneFault& fault) override { Within(fault.Offset); }

private:
    void Within(std::size_t offset) const {
        if (offset >= size_) {
            std::abort();
        }
    }
    std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    objects::SphereValues spheres;
    json::JsonStream stream(text);
    if (std::optional<objects::SceneFault> fault = objects::DecodeSphereValues(stream, spheres)) {
        const std::string message = objects::FormatFault("fuzz.json", *fault);
        if (!message.starts_with("fuzz.json:") || message.find_first_of("\r\n") != std::string::npos ||
            message.size() > 1000 || spheres.Size() != 0) {
            std::abort();
        }
    }
    OffsetChecker checker(size);
    json::JsonStream again(text);
    objects::DecodeScene(again, checker);
    return 0;
}
