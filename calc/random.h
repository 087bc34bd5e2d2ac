// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace calc {

namespace detail {

// One stream per thread, all derived from one seed taken at process start: draws need no
// lock and share no cache line, yet every run still gets fresh noise.
struct ThreadStream {
    std::uint64_t State[4] = {0, 0, 0, 0};
    // False until the stream is seeded and while a test scripts its draws, so that a draw
    // checks one flag before it may use State.
    bool Ready = false;
    bool Seeded = false;
    // Set while a test scripts the draws of this thread.
    const double* ScriptNext = nullptr;
    const double* ScriptEnd = nullptr;
};

inline thread_local ThreadStream threadStream;

// Seeds an unseeded stream; true when its draws may then come from State, false while
// they are scripted.
bool MakeReady(ThreadStream& stream);
double NextScripted(ThreadStream& stream);

inline std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Mirrored in renderer/lane_maths-inl.h (Step, Uniform);
// the frames of tests/renderer/lane_engine_test.cpp hold the pair.
// One xoshiro256+ step on `s`, which may be a copy of a stream's state: a uniform double in
// [0, 1) from the top 53 bits, every double of the form k / 2^53.
inline double Draw(std::uint64_t (&s)[4]) {
    const std::uint64_t result = s[0] + s[3];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = RotateLeft(s[3], 45);
    return static_cast<double>(result >> 11) * 0x1.0p-53;
}

}  // namespace detail

// A uniform double in [0, 1) from the process-wide generator (xoshiro256+ per thread).
inline double RandomDouble() {
    detail::ThreadStream& stream = detail::threadStream;
    if (!stream.Ready) [[unlikely]] {
        if (!detail::MakeReady(stream)) {
            return detail::NextScripted(stream);
        }
    }
    return detail::Draw(stream.State);
}

// Test seam: while alive, the draws of the constructing thread come from `draws` in
// order. Running past the end aborts, so a test notices an unexpected extra draw.
class ScriptedDraws {
public:
    explicit ScriptedDraws(std::vector<double> draws);
    ~ScriptedDraws();
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;

    // Draws not yet taken.
    std::size_t Remaining() const;

private:
    std::vector<double> draws_;
};

// Test and benchmark seam: restarts this thread's stream from a fixed seed, so that two
// pieces of code can be fed the same sequence of draws.
void SeedThisThread(std::uint64_t seed);

// A fresh, unpredictable seed for one run: every run renders new noise.
std::uint64_t UnpredictableSeed();

// The xoshiro256+ state of one pixel's stream: a function of the run's seed and the pixel's
// position in the image alone. A pixel draws the same numbers whichever task, thread or
// lane renders it, so the image depends on the seed, the scene and the size, and nothing
// else.
struct StreamState {
    std::uint64_t Words[4];
};
StreamState PixelStream(std::uint64_t runSeed, std::int64_t pixelIndex);

// Makes this thread's draws come from the start of a pixel's stream.
void StartPixelStream(std::uint64_t runSeed, std::int64_t pixelIndex);

}  // namespace calc
