// SPDX-License-Identifier: Apache-2.0
#include "simd/instruction_sets.h"

#include <gtest/gtest.h>

#ifdef TESSEL_HWY_RUNTIME
#include <hwy/targets.h>
#endif

namespace {

using simd::ProcessorReport;
using simd::WideTargets;

// A processor with everything both wide targets need, under a system that saves it all.
constexpr ProcessorReport everything{
    .Leaf1Ecx = 0x3A181202, .Leaf1Edx = 1u << 26, .Leaf7Ebx = 0xC0030128, .SavedRegisters = 0xE6};

// The rows below "nothing" each take one requirement away from `everything`. Losing what only
// AVX-512 needs leaves Avx2 true; losing what AVX2 needs must take Avx3 down with it.
TEST(RunnableWideTargets, NeedEveryInstructionAndTheSystemsSaving) {
    struct Case {
        const char* Name;
        ProcessorReport Report;
        WideTargets Expected;
    };
    // The pointer to member picks the word that loses its bits. The report comes by value, so each
    // row starts from the full one: clearing 1u << 30 turns Leaf7Ebx from 0xC0030128 into
    // 0x80030128.
    auto without = [](ProcessorReport report, std::uint32_t ProcessorReport::*word, std::uint32_t bits) {
        report.*word &= ~bits;
        return report;
    };
    ProcessorReport noWideSaving = everything;
    // 0xE6 has bits 1, 2, 5, 6 and 7 set. 0x6 keeps bits 1 and 2, enough for AVX2, and drops the
    // three for the AVX-512 registers.
    noWideSaving.SavedRegisters = 0x6;
    ProcessorReport noYmmSaving = everything;
    // Only bit 2 goes. The AVX-512 bits stay set, yet neither target may run.
    noYmmSaving.SavedRegisters = 0xE2;
    const Case cases[] = {
        {"everything", everything, {true, true}},
        {"nothing", ProcessorReport{}, {}},
        {"AVX-512 registers not saved", noWideSaving, {true, false}},
        {"AVX registers not saved", noYmmSaving, {}},
        {"no AVX-512 BW", without(everything, &ProcessorReport::Leaf7Ebx, 1u << 30), {true, false}},
        {"no AVX-512 VL", without(everything, &ProcessorReport::Leaf7Ebx, 1u << 31), {true, false}},
        {"no BMI2", without(everything, &ProcessorReport::Leaf7Ebx, 1u << 8), {}},
        {"no FMA", without(everything, &ProcessorReport::Leaf1Ecx, 1u << 12), {}},
        {"no F16C", without(everything, &ProcessorReport::Leaf1Ecx, 1u << 29), {}},
        {"no OSXSAVE", without(everything, &ProcessorReport::Leaf1Ecx, 1u << 27), {}},
        {"AVX-512 without AVX2", without(everything, &ProcessorReport::Leaf7Ebx, 1u << 5), {}},
    };
    for (const Case& c : cases) {
        const WideTargets runnable = simd::RunnableWideTargets(c.Report);
        // EXPECT lets the loop go on after a failure, so one run names every failing row.
        EXPECT_EQ(runnable.Avx2, c.Expected.Avx2) << c.Name;
        EXPECT_EQ(runnable.Avx3, c.Expected.Avx3) << c.Name;
    }
}

#ifdef TESSEL_HWY_RUNTIME
// Where Highway's own run-time library exists, it must see this processor as we do.
TEST(RunnableWideTargets, AgreeWithHighwaysOwnChoiceOnThisProcessor) {
    const WideTargets runnable = simd::RunnableWideTargets(simd::ReadProcessorReport());
    // SupportedTargets returns one bit per target, so masking it gives the bool to compare.
    EXPECT_EQ(runnable.Avx2, (hwy::SupportedTargets() & HWY_AVX2) != 0);
    EXPECT_EQ(runnable.Avx3, (hwy::SupportedTargets() & HWY_AVX3) != 0);
    EXPECT_EQ(simd::ProcessorRuns(HWY_AVX2), runnable.Avx2);
    EXPECT_EQ(simd::ProcessorRuns(HWY_AVX3), runnable.Avx3);
    EXPECT_TRUE(simd::ProcessorRuns(HWY_EMU128));
    EXPECT_TRUE(simd::ProcessorRuns(HWY_SCALAR));
}
#endif

}  // namespace
