// SPDX-License-Identifier: Apache-2.0
#include "simd/variants.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "calc/random.h"
#include "tests/support/lane_scatter.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it must name this very
// file and be set before that include.
#define HWY_TARGET_INCLUDE "tests/support/lane_scatter.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "renderer/lane_maths-inl.h"
#include "renderer/lane_scatter-inl.h"

// Lets the functions up to HWY_AFTER_NAMESPACE use the current target's instructions; the two must
// stay paired around the code.
HWY_BEFORE_NAMESPACE();
namespace testsupport {
namespace HWY_NAMESPACE {
namespace {

using namespace renderer::HWY_NAMESPACE;

// Turns the cases into one array per value, runs one scatter on whole vectors, then spreads the
// lanes back into `results`, which must have room for `count` entries.
void ScatterOfLanes(ScatterKind kind, const ScatterCase* cases, int count, std::uint64_t seed, ScatterResult* results) {
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int start = 0; start < count; start += lanes) {
        // With 10 cases and 4 lanes the starts are 0, 4 and 8, and `here` is 4, 4 and 2.
        const int here = std::min(count - start, lanes);
        // Lanes past the last case repeat the first of these; nothing reads them.
        HWY_ALIGN double values[14][maxLanes];
        HWY_ALIGN std::uint64_t words[4][maxLanes];
        for (int k = 0; k < lanes; ++k) {
            // In that last group, lanes 2 and 3 read case 8 again, so no read goes past the end of
            // `cases`.
            const int at = start + (k < here ? k : 0);
            const ScatterCase& c = cases[at];
            // The order here fixes the numbers given to `lane` below: 0 to 5 the ray, 6 to 11 the
            // record, 12 the fuzz, 13 the index.
            const double row[14] = {c.In.Origin.X,    c.In.Origin.Y, c.In.Origin.Z, c.In.Direction.X, c.In.Direction.Y,
                                    c.In.Direction.Z, c.HitPoint.X,  c.HitPoint.Y,  c.HitPoint.Z,     c.Normal.X,
                                    c.Normal.Y,       c.Normal.Z,    c.Fuzz,        c.RefIdx};
            for (int value = 0; value < 14; ++value) {
                values[value][k] = row[value];
            }
            // The stream follows the case's index, not its lane, so a case draws the same numbers
            // at every vector width.
            const calc::StreamState stream = calc::PixelStream(seed, at);
            for (int word = 0; word < 4; ++word) {
                words[word][k] = stream.Words[word];
            }
        }
        // A lambda does not reliably take on the target's instructions from the function around
        // it, so HWY_ATTR gives them to it.
        auto lane = [&](int value) HWY_ATTR { return hn::Load(d, values[value]); };
        HWY_ALIGN double front[maxLanes];
        for (int k = 0; k < lanes; ++k) {
            // The side travels as 1 or 0 in a double, so that comparing with 1 yields a mask for
            // lanes of doubles.
            front[k] = cases[start + (k < here ? k : 0)].FrontFace ? 1 : 0;
        }
        const RayLanes ray{{lane(0), lane(1), lane(2)}, {lane(3), lane(4), lane(5)}};
        const RecordLanes record{
            {lane(6), lane(7), lane(8)}, {lane(9), lane(10), lane(11)}, hn::Eq(hn::Load(d, front), Splat(1))};
        StreamLanes stream{hn::Load(du, words[0]), hn::Load(du, words[1]), hn::Load(du, words[2]),
                           hn::Load(du, words[3])};
        const M active = hn::FirstN(d, static_cast<std::size_t>(here));
        // As the lane engine's step computes them for Metal and Dielectric.
        const V length = hn::Sqrt(LengthSquared(ray.Direction));
        const Vec3Lanes unitDirection = DivideByLength(ray.Direction, length);
        Vec3Lanes direction;
        // Only Metal replaces this mask; for the other two kinds every active lane scatters.
        M scatters = active;
        switch (kind) {
            case ScatterKind::Lambertian: direction = ScatterLambertian(record, InUnitSphere(stream, active)); break;
            case ScatterKind::Metal:
                scatters = ScatterMetal(record, lane(12), InUnitSphere(stream, active), unitDirection, direction);
                break;
            case ScatterKind::Dielectric:
                direction = ScatterDielectric(ray, record, lane(13), length, unitDirection, stream, active);
                break;
        }
        HWY_ALIGN double out[3][maxLanes];
        hn::Store(direction.X, d, out[0]);
        hn::Store(direction.Y, d, out[1]);
        hn::Store(direction.Z, d, out[2]);
        const unsigned scattered = LaneBits(scatters);
        for (int k = 0; k < here; ++k) {
            // Bit k belongs to lane k: 0b0101 means that lanes 0 and 2 scatter. The direction is
            // copied even where the flag is false.
            results[start + k] = {(scattered >> k & 1) != 0, {out[0][k], out[1][k], out[2][k]}};
        }
    }
}

}  // namespace

// This variant, as the list of compiled variants gives it.
LaneScatterVariant LaneScatterOf() {
    return simd::VariantOf(HWY_TARGET, static_cast<std::int64_t>(hn::Lanes(d)), LaneScatter{&ScatterOfLanes});
}

}  // namespace HWY_NAMESPACE
}  // namespace testsupport
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace testsupport {

// Built under HWY_ONCE, after every target's namespace exists, so the table can name each
// LaneScatterOf. The fallback is passed separately because the target list does not contain it.
std::vector<LaneScatterVariant> LaneScatterVariants() {
    LaneScatterVariant (*const table[])() = {HWY_CHOOSE_TARGET_LIST(LaneScatterOf)};
    return simd::CompiledVariants(table, HWY_CHOOSE_FALLBACK(LaneScatterOf));
}

}  // namespace testsupport
#endif
