// SPDX-License-Identifier: Apache-2.0
// What a path does at each step, for every lane at once, each function named after its
// scalar twin and doing its operations in the same order: the camera's ray, the sky, the hit
// record and the three materials' scatters.
// Compiled once per instruction set: included by lane_engine.cpp under Highway's
// foreach_target, hence the guard that flips with each pass.
#if defined(RENDERER_LANE_SCATTER_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef RENDERER_LANE_SCATTER_INL_H_
#undef RENDERER_LANE_SCATTER_INL_H_
#else
#define RENDERER_LANE_SCATTER_INL_H_
#endif

#include <cmath>
#include <cstddef>

#include <hwy/highway.h>
#include "calc/number.h"
#include "emitters/camera.h"
#include "renderer/lane_maths-inl.h"
#include "renderer/path_constants.h"
#include "simd/number-inl.h"

HWY_BEFORE_NAMESPACE();
namespace renderer {
namespace HWY_NAMESPACE {
namespace {

// The rules written once for one ray and for the lanes, here for the lanes.
#include "common/face_rules-inl.h"
#include "material/reflect-inl.h"
#include "objects/sphere_rules-inl.h"
#include "renderer/sky_rules-inl.h"

// A ray per lane.
struct RayLanes {
    Vec3Lanes Origin;
    Vec3Lanes Direction;
};

// Camera::GetRay for every lane, from its u and v; the lens point is drawn from its stream.
HWY_INLINE RayLanes GetRay(const emitters::Camera& camera, V u, V v, StreamLanes& stream, M drawing) {
    const Vec3Lanes lensPoint = MulScalar(InUnitDisk(stream, drawing), Splat(camera.LensRadius));
    const Vec3Lanes offset = Add(MulScalar(Splat3(camera.U), lensPoint.X), MulScalar(Splat3(camera.V), lensPoint.Y));
    const Vec3Lanes direction =
        Sub(Sub(Add(Add(Splat3(camera.LowerLeftCorner), MulScalar(Splat3(camera.Horizontal), u)),
                    MulScalar(Splat3(camera.Vertical), v)),
                Splat3(camera.Origin)),
            offset);
    return {Add(Splat3(camera.Origin), offset), direction};
}

// RayColor's sky for every lane (SkyOf), given the length of the ray's direction. Only Y of
// the unit direction counts, and Normalize makes it alone: one division where the whole
// vector takes three, on the step that nearly every path ends with.
HWY_INLINE Vec3Lanes SkyColor(const RayLanes& ray, V length) {
    return SkyOf<LaneMath>(hn::IfThenZeroElse(hn::Eq(length, hn::Zero(d)), hn::Div(ray.Direction.Y, length)));
}

// The hit record's geometry for every lane, as FillSphereRecord fills it.
struct RecordLanes {
    Vec3Lanes HitPoint;
    Vec3Lanes Normal;
    M FrontFace;
};

HWY_INLINE RecordLanes FillRecord(const RayLanes& ray, V t, const Vec3Lanes& center, V radius) {
    RecordLanes record;
    record.HitPoint = Add(ray.Origin, MulScalar(ray.Direction, t));
    const Vec3Lanes outwardNormal = OutwardNormalOf<LaneMath>(record.HitPoint, center, radius);
    record.FrontFace = FrontFaceOf<LaneMath>(ray.Direction, outwardNormal);
    record.Normal = FacingNormalOf<LaneMath>(record.FrontFace, outwardNormal);
    return record;
}

HWY_INLINE Vec3Lanes Reflect(const Vec3Lanes& v, const Vec3Lanes& n) { return ReflectOf<LaneMath>(v, n); }

// The general power function of the C library, lane by lane for the lanes in m: no vector
// power rounds like it, and it is the dearest step of a path, so only the lanes that need
// it call it.
HWY_INLINE V FifthPower(V base, M m) {
    HWY_ALIGN double values[maxLanes];
    hn::Store(base, d, values);
    const unsigned bits = LaneBits(m);
    for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
        if ((bits >> k & 1) != 0) {
            values[k] = std::pow(values[k], 5.0);
        }
    }
    return hn::Load(d, values);
}

// Lambertian and Metal each draw one point in the unit ball and nothing else, so the tracer
// draws it once for the lanes of both and hands it to each: `ball` is the lane's
// RandomInUnitSphere.

// The scattered direction of Lambertian::Scatter for every lane; it always scatters.
HWY_INLINE Vec3Lanes ScatterLambertian(const RecordLanes& record, const Vec3Lanes& ball) {
    const Vec3Lanes scatterDirection = Add(record.Normal, Normalize(ball));
    // A sample opposite the normal cancels it: the normal itself goes on.
    return Select(NearZero(scatterDirection), record.Normal, scatterDirection);
}

// Metal and Dielectric take the incoming direction normalised, `unitDirection`, and its
// length from the tracer, which computes them once a step for both and the sky (a square root
// and three divisions).

// Metal::Scatter for every lane: the lanes it scatters, and their directions.
HWY_INLINE M ScatterMetal(const RecordLanes& record, V fuzz, const Vec3Lanes& ball, const Vec3Lanes& unitDirection,
                          Vec3Lanes& scattered) {
    const Vec3Lanes reflected = Reflect(unitDirection, record.Normal);
    scattered = Add(reflected, MulScalar(ball, fuzz));
    // Absorbed when the blur pushes the ray into the surface or along it.
    return hn::Gt(Dot(scattered, record.Normal), hn::Zero(d));
}

// Dielectric::Scatter for every lane, with Refract and Schlick; it always scatters.
HWY_INLINE Vec3Lanes ScatterDielectric(const RayLanes& in, const RecordLanes& record, V refIdx, V length,
                                       const Vec3Lanes& unitDirection, StreamLanes& stream, M drawing) {
    const V zero = hn::Zero(d);
    const V one = Splat(1);
    const Vec3Lanes outwardNormal = Select(record.FrontFace, record.Normal, Negate(record.Normal));
    const V dot = Dot(in.Direction, outwardNormal);
    const M leaving = hn::Gt(dot, zero);
    const Vec3Lanes refractionNormal = Select(leaving, Negate(outwardNormal), outwardNormal);
    const V niOverNt = hn::IfThenElse(leaving, refIdx, hn::Div(one, refIdx));
    // One division for both sides: each lane divides the numerator its side has.
    const V cosine = hn::Div(hn::IfThenElse(leaving, hn::Mul(refIdx, dot), hn::Neg(dot)), length);
    // Refract.
    const V dt = Dot(unitDirection, refractionNormal);
    const V discriminant = hn::Sub(one, hn::Mul(hn::Mul(niOverNt, niOverNt), hn::Sub(one, hn::Mul(dt, dt))));
    const M refracts = hn::Gt(discriminant, zero);
    const Vec3Lanes refracted = Sub(MulScalar(Sub(unitDirection, MulScalar(refractionNormal, dt)), niOverNt),
                                    MulScalar(refractionNormal, hn::Sqrt(discriminant)));
    // Schlick, where the ray refracts; certain reflection elsewhere.
    V r0 = hn::Div(hn::Sub(one, refIdx), hn::Add(one, refIdx));
    r0 = hn::Mul(r0, r0);
    const V power = FifthPower(hn::Sub(one, cosine), hn::And(drawing, refracts));
    const V reflectProb = hn::IfThenElse(refracts, hn::Add(r0, hn::Mul(hn::Sub(one, r0), power)), one);
    const V u = Draw(stream, drawing);
    return Select(hn::Lt(u, reflectProb), Reflect(in.Direction, record.Normal), refracted);
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace renderer
HWY_AFTER_NAMESPACE();

#endif
