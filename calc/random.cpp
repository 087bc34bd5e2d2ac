// SPDX-License-Identifier: Apache-2.0
#include "calc/random.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

namespace calc {

namespace detail {

namespace {

std::uint64_t SplitMix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t ProcessSeed() {
    static const std::uint64_t seed = UnpredictableSeed();
    return seed;
}

void SetState(ThreadStream& stream, const StreamState& state) {
    for (int i = 0; i < 4; ++i) {
        stream.State[i] = state.Words[i];
    }
    stream.Seeded = true;
    stream.Ready = stream.ScriptNext == nullptr;
}

void FillState(ThreadStream& stream, std::uint64_t seed) {
    StreamState state;
    for (std::uint64_t& word : state.Words) {
        word = SplitMix64(seed);
    }
    SetState(stream, state);
}

}  // namespace

bool MakeReady(ThreadStream& stream) {
    if (stream.ScriptNext != nullptr) {
        return false;
    }
    if (!stream.Seeded) {
        // Each thread gets its own position in the seed sequence, so no two streams start
        // alike.
        static std::atomic<std::uint64_t> nextThread{0};
        std::uint64_t mix = nextThread.fetch_add(1, std::memory_order_relaxed);
        FillState(stream, ProcessSeed() ^ SplitMix64(mix));
    }
    return true;
}

double NextScripted(ThreadStream& stream) {
    if (stream.ScriptNext == stream.ScriptEnd) {
        std::fputs("scripted draws exhausted: the code under test drew more numbers than scripted\n", stderr);
        std::abort();
    }
    return *stream.ScriptNext++;
}

}  // namespace detail

ScriptedDraws::ScriptedDraws(std::vector<double> draws) : draws_(std::move(draws)) {
    // An empty script still has to read as "scripted", so it points at a non-null spot.
    static const double nothing = 0;
    const double* first = draws_.empty() ? &nothing : draws_.data();
    detail::threadStream.ScriptNext = first;
    detail::threadStream.ScriptEnd = first + draws_.size();
    detail::threadStream.Ready = false;
}

ScriptedDraws::~ScriptedDraws() {
    detail::threadStream.ScriptNext = nullptr;
    detail::threadStream.ScriptEnd = nullptr;
    detail::threadStream.Ready = detail::threadStream.Seeded;
}

std::size_t ScriptedDraws::Remaining() const {
    return static_cast<std::size_t>(detail::threadStream.ScriptEnd - detail::threadStream.ScriptNext);
}

void SeedThisThread(std::uint64_t seed) { detail::FillState(detail::threadStream, seed); }

std::uint64_t UnpredictableSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

StreamState PixelStream(std::uint64_t runSeed, std::int64_t pixelIndex) {
    // The pixel index is mixed through SplitMix64 before it meets the seed, so neighbouring
    // pixels start far apart in the seed sequence; four further steps give the state, which
    // cannot be all zero since SplitMix64 maps distinct counters to distinct words.
    std::uint64_t mix = static_cast<std::uint64_t>(pixelIndex);
    std::uint64_t sequence = runSeed ^ detail::SplitMix64(mix);
    StreamState state;
    for (std::uint64_t& word : state.Words) {
        word = detail::SplitMix64(sequence);
    }
    return state;
}

void StartPixelStream(std::uint64_t runSeed, std::int64_t pixelIndex) {
    detail::SetState(detail::threadStream, PixelStream(runSeed, pixelIndex));
}

}  // namespace calc
