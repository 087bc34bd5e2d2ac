// SPDX-License-Identifier: Apache-2.0
// The lane engine's vector maths beyond a Vec3 per lane (simd/vec3_lanes-inl.h, which the
// engine's files reach through this one): sphere values looked up per lane, and every lane's
// own xoshiro256+ stream with the samplers that draw from it, each advancing exactly as the
// scalar sampler advances the pixel's stream.
// Compiled once per instruction set: included by lane_engine.cpp under Highway's
// foreach_target, hence the guard that flips with each pass.
#if defined(RENDERER_LANE_MATHS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef RENDERER_LANE_MATHS_INL_H_
#undef RENDERER_LANE_MATHS_INL_H_
#else
#define RENDERER_LANE_MATHS_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <hwy/highway.h>
#include "simd/vec3_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace renderer {
namespace HWY_NAMESPACE {

using namespace simd::HWY_NAMESPACE;

namespace {

// One value of every sphere, looked up per lane by sphere index: a lane permute of one
// vector when the world fits in one, else a gather from memory.
class SphereValue {
public:
    explicit SphereValue(std::span<const double> values)
        : values_(values.data()), inRegister_(values.size() <= hn::Lanes(d)) {
        HWY_ALIGN double padded[maxLanes] = {};
        if (inRegister_) {
            std::copy(values.begin(), values.end(), padded);
        }
        table_ = hn::Load(d, padded);
    }

    HWY_INLINE V At(VI index) const {
        if (inRegister_) {
            return hn::TableLookupLanes(table_, hn::IndicesFromVec(d, index));
        }
        return hn::GatherIndex(d, values_, index);
    }

private:
    const double* values_;
    bool inRegister_;
    V table_;
};

struct SphereVector {
    SphereValue X, Y, Z;

    HWY_INLINE Vec3Lanes At(VI index) const { return {X.At(index), Y.At(index), Z.At(index)}; }
};

// One xoshiro256+ stream per lane: the pixel's stream of the scalar engine.
struct StreamLanes {
    VU S0, S1, S2, S3;
};

// One step of every lane's stream; the raw output, as calc's Draw computes it.
HWY_INLINE VU Step(StreamLanes& s) {
    const VU result = hn::Add(s.S0, s.S3);
    const VU t = hn::ShiftLeft<17>(s.S1);
    s.S2 = hn::Xor(s.S2, s.S0);
    s.S3 = hn::Xor(s.S3, s.S1);
    s.S1 = hn::Xor(s.S1, s.S2);
    s.S0 = hn::Xor(s.S0, s.S3);
    s.S2 = hn::Xor(s.S2, t);
    s.S3 = hn::RotateRight<64 - 45>(s.S3);
    return result;
}

// k / 2^53 from the top 53 bits: k fits a signed integer, and converts exactly.
HWY_INLINE V Uniform(VU word) {
    return hn::Mul(hn::ConvertTo(d, hn::BitCast(di, hn::ShiftRight<11>(word))), Splat(0x1.0p-53));
}

// Moves the streams of the lanes in m to `advanced`; the others stay where they were.
HWY_INLINE void Advance(StreamLanes& s, const StreamLanes& advanced, M m) {
    const auto mu = hn::RebindMask(du, m);
    s.S0 = hn::IfThenElse(mu, advanced.S0, s.S0);
    s.S1 = hn::IfThenElse(mu, advanced.S1, s.S1);
    s.S2 = hn::IfThenElse(mu, advanced.S2, s.S2);
    s.S3 = hn::IfThenElse(mu, advanced.S3, s.S3);
}

// One uniform draw for the lanes in m; only their streams advance.
HWY_INLINE V Draw(StreamLanes& s, M m) {
    StreamLanes next = s;
    const V u = Uniform(Step(next));
    Advance(s, next, m);
    return u;
}

// A rejection loop for the lanes in `wanted`: `attempt` makes a point from draws of the
// streams it is given, and a lane keeps its first point strictly inside the unit ball. Every
// attempt draws for every lane from one running copy of the streams; a lane still looking
// takes the copy's state after each attempt, and a lane that has its point keeps the state
// after its last attempt, so each stream advances exactly as the scalar loop advances it.
// The first attempts are made whatever the lanes found, so that none waits for the previous
// one's verdict; most lanes are done by then.
template <int kFirstAttempts, class Attempt>
HWY_INLINE Vec3Lanes FirstInside(StreamLanes& s, M wanted, Attempt attempt) {
    const V one = Splat(1);
    Vec3Lanes point{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    M looking = wanted;
    StreamLanes running = s;
    for (int k = 0;; ++k) {
        if (k >= kFirstAttempts && hn::AllFalse(d, looking)) {
            return point;
        }
        const Vec3Lanes candidate = attempt(running);
        Advance(s, running, looking);
        const M inside = hn::And(looking, hn::Lt(LengthSquared(candidate), one));
        point = Select(inside, candidate, point);
        looking = hn::AndNot(inside, looking);
    }
}

// One coordinate of an attempt of either sampler: 2 * CurandUniformEquivalent - 1 from the
// next draw. (The ball writes r * 2, the disk 2 * x: one product, never NaN here.)
HWY_INLINE V Coordinate(StreamLanes& running) {
    const V one = Splat(1);
    return hn::Sub(hn::Mul(hn::Sub(one, Uniform(Step(running))), Splat(2)), one);
}

// RandomInUnitSphere for the lanes in `wanted`: three draws an attempt, X, Y, Z in order.
HWY_INLINE Vec3Lanes InUnitSphere(StreamLanes& s, M wanted) {
    return FirstInside<4>(s, wanted, [](StreamLanes& running) HWY_ATTR {
        const V x = Coordinate(running);
        const V y = Coordinate(running);
        return Vec3Lanes{x, y, Coordinate(running)};
    });
}

// RandomInUnitDisk for the lanes in `wanted`: two draws an attempt.
HWY_INLINE Vec3Lanes InUnitDisk(StreamLanes& s, M wanted) {
    return FirstInside<3>(s, wanted, [](StreamLanes& running) HWY_ATTR {
        const V x = Coordinate(running);
        return Vec3Lanes{x, Coordinate(running), hn::Zero(d)};
    });
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace renderer
HWY_AFTER_NAMESPACE();

#endif
