// SPDX-License-Identifier: Apache-2.0
#pragma once

// Which of the wide instruction sets this processor runs, read from the processor itself
// (CPUID) and from what the operating system saves of its registers on a task switch
// (XGETBV): a processor with AVX-512 under a system that does not save the wide registers
// must not run AVX-512 code. Every file compiled once per instruction set asks here which of
// its variants may run.

#include <cstdint>

namespace simd {

// The few words of CPUID and XGETBV the choice needs.
struct ProcessorReport {
    std::uint32_t Leaf1Ecx = 0;
    std::uint32_t Leaf1Edx = 0;
    std::uint32_t Leaf7Ebx = 0;        // leaf 7, sub-leaf 0
    std::uint64_t SavedRegisters = 0;  // XCR0; 0 when the system does not say (no OSXSAVE)
};

// The report of the processor running this program.
ProcessorReport ReadProcessorReport();

// The wide instruction sets that may run: every instruction their code is compiled with is
// there, and the system saves the registers.
struct WideTargets {
    bool Avx2 = false;  // 4 lanes
    bool Avx3 = false;  // AVX-512, 8 lanes
    bool operator==(const WideTargets&) const = default;
};
WideTargets RunnableWideTargets(const ProcessorReport& report);

// Whether this processor runs code compiled for `target`, one of Highway's target bits
// (HWY_AVX2, ...): the portable fallback and the build's own baseline always, the wide
// ones as RunnableWideTargets tells for this processor.
bool ProcessorRuns(std::int64_t target);

}  // namespace simd
