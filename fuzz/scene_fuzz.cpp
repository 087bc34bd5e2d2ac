// Feeds arbitrary bytes to the scene decoder. Besides the sanitizers' own checks, every
// outcome must be a decoded scene or a single-line error that names the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "objects/scene_decoder.h"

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
    return 0;
}
