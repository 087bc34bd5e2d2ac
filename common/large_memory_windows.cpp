// SPDX-License-Identifier: Apache-2.0
#include <new>

#include "common/large_array.h"

namespace common {

// Windows gives large pages only to accounts granted the right to lock memory, and commits
// them at once: a large array takes ordinary memory from the heap.
// A page's alignment, as on other systems.
constexpr std::align_val_t pageAlignment{4096};

void* AllocateLarge(std::size_t bytes) { return ::operator new(bytes, pageAlignment); }

void ReleaseLarge(void* memory, std::size_t bytes) { ::operator delete(memory, bytes, pageAlignment); }

}  // namespace common
