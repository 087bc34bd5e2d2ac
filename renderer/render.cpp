#include <atomic>
#include <thread>

#include "renderer/renderer.h"

namespace renderer {

namespace {
std::atomic<std::int64_t> processorLimit{0};
}

// Filled in with the parallel rendering work; this keeps the tree building until then.
void Render(std::span<calc::Vec3>, std::int64_t, std::int64_t, emitters::Camera, const canvas::Intersectable&,
            std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}

void SetProcessorLimit(std::int64_t limit) {
    if (limit >= 1) {
        processorLimit.store(limit);
    }
}

std::int64_t ProcessorLimit() {
    std::int64_t limit = processorLimit.load();
    if (limit >= 1) {
        return limit;
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

}  // namespace renderer
