// SPDX-License-Identifier: Apache-2.0
#pragma once

// Arrays of a scene's size (a value per sphere, the hierarchy's leaves) in memory of their
// own, so that filling them costs few page faults. Faults are dear on the virtual machines
// tessel often runs on: a million spheres in small pages fault some 85,000 times, nearly a
// second of system time. Where the system offers huge pages on request (Linux), a large array
// starts on a huge page boundary and asks for them; elsewhere it is ordinary memory.

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace common {

// Arrays at least this large get memory of their own; smaller ones the ordinary heap.
inline constexpr std::size_t largeArrayBytes = std::size_t{1} << 20;

// `bytes` (at least largeArrayBytes) of memory aligned to a page, which the system gives on
// first touch, in huge pages where it can; throws std::bad_alloc when there is none. Freed by ReleaseLarge with
// the same size. OS-specific: large_memory_posix.cpp, large_memory_windows.cpp.
void* AllocateLarge(std::size_t bytes);
void ReleaseLarge(void* memory, std::size_t bytes);

// The allocator of LargeArray: large blocks from AllocateLarge, small ones from the heap.
// Stateless, so that arrays move and swap as std::vector does.
template <class T>
struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>& /*other*/) {}  // NOLINT(google-explicit-constructor): as std::allocator

    T* allocate(std::size_t count) {
        if (count < largeArrayBytes / sizeof(T)) {
            return std::allocator<T>().allocate(count);
        }
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(AllocateLarge(count * sizeof(T)));
    }

    void deallocate(T* memory, std::size_t count) {
        if (count < largeArrayBytes / sizeof(T)) {
            std::allocator<T>().deallocate(memory, count);
            return;
        }
        ReleaseLarge(memory, count * sizeof(T));
    }

    template <class U>
    bool operator==(const LargeAllocator<U>& /*other*/) const {
        return true;
    }
};

// A std::vector whose large blocks come from AllocateLarge.
template <class T>
using LargeArray = std::vector<T, LargeAllocator<T>>;

}  // namespace common
