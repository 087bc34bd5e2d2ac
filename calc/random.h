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
    bool Seeded = false;
    // Set while a test scripts the draws of this thread.
    const double* ScriptNext = nullptr;
    const double* ScriptEnd = nullptr;
};

inline thread_local ThreadStream threadStream;

void SeedFromProcess(ThreadStream& stream);
double NextScripted(ThreadStream& stream);

inline std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace detail

// A uniform double in [0, 1) from the process-wide generator (xoshiro256+ per thread).
inline double RandomDouble() {
    detail::ThreadStream& stream = detail::threadStream;
    if (stream.ScriptNext != nullptr) [[unlikely]] {
        return detail::NextScripted(stream);
    }
    if (!stream.Seeded) [[unlikely]] {
        detail::SeedFromProcess(stream);
    }
    std::uint64_t* s = stream.State;
    const std::uint64_t result = s[0] + s[3];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = detail::RotateLeft(s[3], 45);
    // The top 53 bits give every double of the form k / 2^53.
    return static_cast<double>(result >> 11) * 0x1.0p-53;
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

}  // namespace calc
