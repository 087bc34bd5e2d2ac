// SPDX-License-Identifier: Apache-2.0
#include "simd/instruction_sets.h"

#include <cpuid.h>

#include <hwy/detect_targets.h>

namespace simd {

namespace {

constexpr std::uint32_t Bit(int index) { return std::uint32_t{1} << index; }

// What each target's code is compiled with (Highway's target attribute strings): AVX2 code
// may use SSSE3 to SSE4.2, PCLMUL, AES, AVX, AVX2, BMI, BMI2, FMA and F16C; AVX3 code AVX-512
// F, VL, DQ and BW besides.
constexpr std::uint32_t avx2Leaf1Ecx = Bit(1) /* PCLMUL */ | Bit(9) /* SSSE3 */ | Bit(12) /* FMA */ |
                                       Bit(19) /* SSE4.1 */ | Bit(20) /* SSE4.2 */ | Bit(25) /* AES */ |
                                       Bit(27) /* OSXSAVE */ | Bit(28) /* AVX */ | Bit(29) /* F16C */;
constexpr std::uint32_t avx2Leaf1Edx = Bit(26); /* SSE2 */
constexpr std::uint32_t avx2Leaf7Ebx = Bit(3) /* BMI */ | Bit(5) /* AVX2 */ | Bit(8) /* BMI2 */;
constexpr std::uint32_t avx3Leaf7Ebx = Bit(16) /* AVX-512F */ | Bit(17) /* DQ */ | Bit(30) /* BW */ | Bit(31) /* VL */;

// Register state the system saves: SSE and AVX halves; AVX-512 opmasks and both upper parts.
constexpr std::uint64_t avxStates = 0x6;
constexpr std::uint64_t avx512States = 0xE0;

bool Has(std::uint64_t word, std::uint64_t wanted) { return (word & wanted) == wanted; }

}  // namespace

ProcessorReport ReadProcessorReport() {
    ProcessorReport report;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        report.Leaf1Ecx = c;
        report.Leaf1Edx = d;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        report.Leaf7Ebx = b;
    }
    // XGETBV exists only where the system has enabled it (OSXSAVE); elsewhere it would fault.
    if (Has(report.Leaf1Ecx, Bit(27))) {
        std::uint32_t low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        report.SavedRegisters = (std::uint64_t{high} << 32) | low;
    }
    return report;
}

WideTargets RunnableWideTargets(const ProcessorReport& report) {
    WideTargets targets;
    if (Has(report.Leaf1Ecx, avx2Leaf1Ecx) && Has(report.Leaf1Edx, avx2Leaf1Edx) &&
        Has(report.Leaf7Ebx, avx2Leaf7Ebx) && Has(report.SavedRegisters, avxStates)) {
        targets.Avx2 = true;
        if (Has(report.Leaf7Ebx, avx3Leaf7Ebx) && Has(report.SavedRegisters, avx512States)) {
            targets.Avx3 = true;
        }
    }
    return targets;
}

bool ProcessorRuns(std::int64_t target) {
    static const std::int64_t runnable = [] {
        const WideTargets wide = RunnableWideTargets(ReadProcessorReport());
        return std::int64_t{HWY_STATIC_TARGET | HWY_EMU128 | HWY_SCALAR} | (wide.Avx2 ? HWY_AVX2 : 0) |
               (wide.Avx3 ? HWY_AVX3 : 0);
    }();
    return (runnable & target) != 0;
}

}  // namespace simd
