#include "renderer/renderer.h"

namespace renderer {

// Filled in with the ray colour and world work; these keep the tree building until then.
calc::Vec3 RayColor(const emitters::Ray&, const canvas::Intersectable&, std::int64_t) { return {}; }

WorldAndCamera CreateWorld(const objects::SceneConfig&) { return {}; }

}  // namespace renderer
