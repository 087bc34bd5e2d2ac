// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the scene decoder. Besides the sanitizers' own checks, every
// outcome must be a decoded scene or a single-line error that names the file. The same
// bytes are also read as a bare JSON document and every value of its tree visited, as a
// tool reporting on scene files would.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "json/document.h"
#include "json/text.h"
#include "objects/scene_decoder.h"

namespace {

void VisitAll(json::JsonValue root, std::string_view text) {
    // Iteratively, as deep documents would overflow the stack of a recursive walk.
    std::vector<json::JsonValue> pending{root};
    while (!pending.empty()) {
        json::JsonValue value = pending.back();
        pending.pop_back();
        std::string_view literal = value.Literal();
        if (literal.empty() || value.Offset() + literal.size() > text.size() ||
            text.substr(value.Offset(), literal.size()) != literal) {
            std::abort();
        }
        for (json::JsonMember member : value.Members()) {
            json::DecodeString(member.RawKey);
            pending.push_back(member.Value);
        }
        for (json::JsonValue element : value.Elements()) {
            pending.push_back(element);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    objects::SceneConfig scene;
    common::MaybeError error = objects::UnmarshalSceneConfig(text, "fuzz.json", scene);
    if (error) {
        const std::string& message = error->Text;
        if (!message.starts_with("fuzz.json:") || message.find_first_of("\r\n") != std::string::npos ||
            message.size() > 1000 || !scene.Spheres.empty()) {
            std::abort();
        }
    }
    json::JsonDocument document;
    if (!document.Read(text)) {
        VisitAll(document.Root(), text);
    }
    return 0;
}
