#include "canvas/image.h"

namespace canvas {

// Filled in with the image work; this keeps the tree building until then.
common::MaybeError WritePPMImage(Writer&, std::span<const calc::Vec3>, std::int64_t, std::int64_t, std::int64_t) {
    return common::Error{"not implemented"};
}

}  // namespace canvas
