// SPDX-License-Identifier: Apache-2.0
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "common/large_array.h"

namespace common {

namespace {

// The huge page of x86-64 (and of most 64-bit systems with 4 KiB pages). Where the kernel's
// is another size, the array is merely aligned to a multiple of a page, which costs nothing.
constexpr std::uintptr_t hugePageBytes = std::uintptr_t{1} << 21;

std::size_t PageBytes() {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t WholePages(std::size_t bytes) {
    const std::size_t page = PageBytes();
    return (bytes + page - 1) / page * page;
}

}  // namespace

void* AllocateLarge(std::size_t bytes) {
    const std::size_t length = WholePages(bytes);
    // Mapped a huge page longer, so that the array can start on a huge page boundary; the
    // ends beyond it are given back at once.
    void* mapped = mmap(nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto first = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (first + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    if (start > first) {
        munmap(mapped, start - first);
    }
    const std::uintptr_t end = first + length + hugePageBytes;
    if (end > start + length) {
        munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    }
    // Only a request: where huge pages are off or taken, the array is in small pages. The
    // last part of a huge page, where the array ends, stays in small pages, so that no array
    // holds memory beyond its own.
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void ReleaseLarge(void* memory, std::size_t bytes) { munmap(memory, WholePages(bytes)); }

}  // namespace common
