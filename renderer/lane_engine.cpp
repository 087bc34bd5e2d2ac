// SPDX-License-Identifier: Apache-2.0
// The lane engine: each render thread traces as many independent paths side by side as its
// vectors hold doubles, every lane doing exactly the operations of RayColor, the camera, the
// samplers and the materials, in the same order, so its pixels equal the scalar engine's
// bit for bit. This file and its parts are compiled once per instruction set (Highway's
// foreach_target); the render picks the widest the processor runs. The parts:
//   simd/vec3_lanes-inl.h      a Vec3 per lane
//   lane_maths-inl.h           sphere values per lane, per-lane random streams and the samplers
//   search/nearest-inl.h       the nearest sphere of every lane's ray, through the lanes' sphere
//                              tests, walk of the boxes together and handoff lane by lane
//                              (search/lane_*-inl.h)
//   lane_scatter-inl.h         the camera's ray, the sky, the hit record and the materials' scatters
//   this file                  the band tracer, which runs a path step by step, and the list of targets

#include "simd/variants.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calc/random.h"
#include "renderer/frame.h"
#include "renderer/renderer.h"
#include "simd/instruction_sets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "renderer/lane_engine.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "renderer/lane_maths-inl.h"
#include "renderer/lane_scatter-inl.h"
#include "search/nearest-inl.h"

HWY_BEFORE_NAMESPACE();
namespace renderer {
namespace HWY_NAMESPACE {
namespace {

// How often a row's progress is counted as its pixels finish.
constexpr std::int64_t reportsPerRow = 8;

// The paths of one thread-level task. Each lane traces the samples of one pixel after
// another, in order, from the pixel's own stream; when a pixel has all its samples the lane
// writes the mean and takes the band's next pixel. A pixel never changes lanes, so its sum
// is added in the scalar order.
class BandTracer {
public:
    BandTracer(const Frame& frame, Band rows)
        : frame_(frame), world_(*frame.World), next_(rows.StartRow * frame.Width), end_(rows.EndRow * frame.Width),
          reported_(next_), reportEvery_(std::max<std::int64_t>(frame.Width / reportsPerRow, 1)),
          center_{SphereValue(world_.Hierarchy->CenterX), SphereValue(world_.Hierarchy->CenterY),
                  SphereValue(world_.Hierarchy->CenterZ)},
          radius_(world_.Hierarchy->Radius),
          kind_(world_.Materials.Kind), albedo_{SphereValue(world_.Materials.AlbedoX),
                                                SphereValue(world_.Materials.AlbedoY),
                                                SphereValue(world_.Materials.AlbedoZ)},
          fuzz_(world_.Materials.Fuzz), refIdx_(world_.Materials.RefIdx) {}

    void Run() {
        for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
            TakeNextPixel(k);
        }
        Reload();
        startsSample_ = busy_;
        while (!hn::AllFalse(d, busy_)) {
            StartCameraRays();
            TraceSegment();
        }
        ReportPixelsBefore(end_);
    }

private:
    // The next pixel of the band for lane k, or none when the band is used up.
    void TakeNextPixel(std::size_t k) {
        book_.SumX[k] = book_.SumY[k] = book_.SumZ[k] = 0;
        book_.Samples[k] = 0;
        if (next_ == end_) {
            book_.Position[k] = end_;
            book_.Busy[k] = 0;
            return;
        }
        const std::int64_t position = next_++;
        const std::int64_t x = position % frame_.Width;
        const std::int64_t y = frame_.Rows[static_cast<std::size_t>(position / frame_.Width)];
        book_.Position[k] = position;
        book_.Busy[k] = 1;
        book_.PixelX[k] = static_cast<double>(x);
        book_.PixelY[k] = static_cast<double>(y);
        // The stream belongs to the pixel's place in the image, not in the list.
        const calc::StreamState stream = calc::PixelStream(frame_.Seed, y * frame_.Width + x);
        for (std::size_t word = 0; word < 4; ++word) {
            book_.Stream[word][k] = stream.Words[word];
        }
    }

    // The lanes' pixels from the book, after some lanes took new ones; those start a sample.
    void Reload() {
        sum_ = {hn::Load(d, book_.SumX), hn::Load(d, book_.SumY), hn::Load(d, book_.SumZ)};
        samples_ = hn::Load(d, book_.Samples);
        stream_ = {hn::Load(du, book_.Stream[0]), hn::Load(du, book_.Stream[1]), hn::Load(du, book_.Stream[2]),
                   hn::Load(du, book_.Stream[3])};
        pixelX_ = hn::Load(d, book_.PixelX);
        pixelY_ = hn::Load(d, book_.PixelY);
        busy_ = hn::Eq(hn::Load(d, book_.Busy), Splat(1));
    }

    void Store() {
        hn::Store(sum_.X, d, book_.SumX);
        hn::Store(sum_.Y, d, book_.SumY);
        hn::Store(sum_.Z, d, book_.SumZ);
        hn::Store(samples_, d, book_.Samples);
        hn::Store(stream_.S0, du, book_.Stream[0]);
        hn::Store(stream_.S1, du, book_.Stream[1]);
        hn::Store(stream_.S2, du, book_.Stream[2]);
        hn::Store(stream_.S3, du, book_.Stream[3]);
    }

    // Counts the pixels before band position `pending`, the first pixel not yet written, as
    // finished, a few times a row: often enough that the progress does not lag by the rows in
    // flight, seldom enough that the shared counts are not fought over.
    void ReportPixelsBefore(std::int64_t pending) {
        if (pending - reported_ >= reportEvery_ || (pending == end_ && pending > reported_)) {
            CountFinishedPixels(frame_, reported_, pending);
            reported_ = pending;
        }
    }

    // The camera rays of the lanes that start a sample: the jitter draws, then the lens
    // point, as Render and Camera::GetRay draw them.
    void StartCameraRays() {
        const M starting = startsSample_;
        if (hn::AllFalse(d, starting)) {
            return;
        }
        const V r1 = Draw(stream_, starting);
        const V r2 = Draw(stream_, starting);
        const V u = hn::Div(hn::Add(pixelX_, r1), Splat(static_cast<double>(frame_.Width)));
        const V v = hn::Div(hn::Add(pixelY_, r2), Splat(static_cast<double>(frame_.Height)));
        const RayLanes ray = GetRay(frame_.Camera, u, v, stream_, starting);
        origin_ = Select(starting, ray.Origin, origin_);
        direction_ = Select(starting, ray.Direction, direction_);
        const V one = Splat(1);
        attenuation_ = Select(starting, Vec3Lanes{one, one, one}, attenuation_);
        tests_ = hn::IfThenZeroElse(starting, tests_);
        startsSample_ = NoLanes();
    }

    // One intersection test for every busy lane, then the material's scatter or the sky.
    void TraceSegment();

    // Adds the colour of the lanes whose paths ended to their pixels; lanes whose pixel is
    // complete write it and take the next.
    void EndPaths(M ended, const Vec3Lanes& color);

    // The per-lane values that change only when a lane changes pixels, in memory.
    struct Book {
        HWY_ALIGN double SumX[maxLanes];
        HWY_ALIGN double SumY[maxLanes];
        HWY_ALIGN double SumZ[maxLanes];
        HWY_ALIGN double Samples[maxLanes];
        HWY_ALIGN double PixelX[maxLanes];
        HWY_ALIGN double PixelY[maxLanes];
        HWY_ALIGN double Busy[maxLanes];
        HWY_ALIGN std::uint64_t Stream[4][maxLanes];
        // The band position of the lane's pixel; the band's end for an idle lane.
        std::int64_t Position[maxLanes];
    };

    const Frame& frame_;
    const LaneWorld& world_;
    std::int64_t next_;
    const std::int64_t end_;
    // The first band position not yet counted as finished, and how many pixels go in one count.
    std::int64_t reported_;
    const std::int64_t reportEvery_;
    // What the hit record and the materials look up for the sphere a lane hit.
    const SphereVector center_;
    const SphereValue radius_;
    const SphereValue kind_;
    const SphereVector albedo_;
    const SphereValue fuzz_;
    const SphereValue refIdx_;
    Book book_{};

    // The path of each lane: its ray, the product of its attenuations, and how many
    // intersection tests it has made.
    Vec3Lanes origin_{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    Vec3Lanes direction_{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    Vec3Lanes attenuation_{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    V tests_ = hn::Zero(d);
    // The pixel of each lane: its running sum, its finished samples, its stream, its place.
    Vec3Lanes sum_{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    V samples_ = hn::Zero(d);
    StreamLanes stream_{hn::Zero(du), hn::Zero(du), hn::Zero(du), hn::Zero(du)};
    V pixelX_ = hn::Zero(d);
    V pixelY_ = hn::Zero(d);
    M busy_ = NoLanes();
    M startsSample_ = NoLanes();
};

void BandTracer::TraceSegment() {
    const V zero = hn::Zero(d);
    const V one = Splat(1);
    const M busy = busy_;
    const RayLanes ray{origin_, direction_};

    tests_ = hn::IfThenElse(busy, hn::Add(tests_, one), tests_);
    const V a = LengthSquared(ray.Direction);
    search::HWY_NAMESPACE::Nearest nearest{Splat(hitTMax), hn::Zero(di), NoLanes()};
    search::HWY_NAMESPACE::FindNearest(*world_.Hierarchy, ray.Origin, ray.Direction, a, busy, hitTMin, hitTMax,
                                       nearest);
    const M hit = nearest.Hit;
    const M missed = hn::AndNot(hit, busy);
    // The sky, Metal and Dielectric all need it, and a step mostly has a lane of one of them.
    const V length = hn::Sqrt(a);

    Vec3Lanes color{zero, zero, zero};
    if (!hn::AllFalse(d, missed)) {
        color = Select(missed, Mul(attenuation_, SkyColor(ray, length)), color);
    }
    M ended = missed;

    if (!hn::AllFalse(d, hit)) {
        const VI index = nearest.Index;
        const RecordLanes record = FillRecord(ray, nearest.T, center_.At(index), radius_.At(index));

        const V kind = kind_.At(index);
        const M lambertian = hn::And(hit, hn::Eq(kind, Splat(lambertianKind)));
        const M metal = hn::And(hit, hn::Eq(kind, Splat(metalKind)));
        const M dielectric = hn::And(hit, hn::Eq(kind, Splat(dielectricKind)));
        const M absorbing = hn::And(hit, hn::Eq(kind, Splat(absorbingKind)));

        Vec3Lanes scattered = ray.Direction;
        M absorbed = absorbing;
        const M drawsBall = hn::Or(lambertian, metal);
        Vec3Lanes ball{zero, zero, zero};
        if (!hn::AllFalse(d, drawsBall)) {
            ball = InUnitSphere(stream_, drawsBall);
        }
        if (!hn::AllFalse(d, lambertian)) {
            scattered = Select(lambertian, ScatterLambertian(record, ball), scattered);
        }
        Vec3Lanes unitDirection{zero, zero, zero};
        if (!hn::AllFalse(d, hn::Or(metal, dielectric))) {
            unitDirection = DivideByLength(ray.Direction, length);
        }
        if (!hn::AllFalse(d, metal)) {
            Vec3Lanes blurred;
            const M scatters = ScatterMetal(record, fuzz_.At(index), ball, unitDirection, blurred);
            absorbed = hn::Or(absorbed, hn::AndNot(scatters, metal));
            scattered = Select(metal, blurred, scattered);
        }
        if (!hn::AllFalse(d, dielectric)) {
            scattered =
                Select(dielectric,
                       ScatterDielectric(ray, record, refIdx_.At(index), length, unitDirection, stream_, dielectric),
                       scattered);
        }

        // The scattered paths go on from the hit point, unless their tests are used up.
        const M goesOn = hn::AndNot(absorbed, hit);
        const Vec3Lanes albedo = albedo_.At(index);
        attenuation_ = Select(goesOn, Mul(attenuation_, albedo), attenuation_);
        origin_ = Select(goesOn, record.HitPoint, origin_);
        direction_ = Select(goesOn, scattered, direction_);
        const M exhausted = hn::And(goesOn, hn::Ge(tests_, Splat(static_cast<double>(frame_.MaxDepth))));
        ended = hn::Or(ended, hn::Or(absorbed, exhausted));
    }
    EndPaths(ended, color);
}

void BandTracer::EndPaths(M ended, const Vec3Lanes& color) {
    if (hn::AllFalse(d, ended)) {
        return;
    }
    // A black path adds a zero too, as the scalar sum does.
    sum_ = Select(ended, Add(sum_, color), sum_);
    samples_ = hn::IfThenElse(ended, hn::Add(samples_, Splat(1)), samples_);
    const V samplesPerPixel = Splat(static_cast<double>(frame_.SamplesPerPixel));
    const M complete = hn::And(ended, hn::Eq(samples_, samplesPerPixel));
    startsSample_ = hn::AndNot(complete, ended);
    if (hn::AllFalse(d, complete)) {
        return;
    }
    Store();
    const unsigned bits = LaneBits(complete);
    for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
        if ((bits >> k & 1) == 0) {
            continue;
        }
        const calc::Vec3 sum{book_.SumX[k], book_.SumY[k], book_.SumZ[k]};
        frame_.Buffer[static_cast<std::size_t>(book_.Position[k])] =
            sum.DivScalar(static_cast<double>(frame_.SamplesPerPixel));
        TakeNextPixel(k);
    }
    Reload();
    // A lane that took a new pixel starts its first sample.
    startsSample_ = hn::Or(startsSample_, hn::And(complete, busy_));
    std::int64_t pending = end_;
    for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
        pending = std::min(pending, book_.Position[k]);
    }
    ReportPixelsBefore(pending);
}

}  // namespace

void RenderBand(const Frame& frame, Band rows) { BandTracer(frame, rows).Run(); }

// This variant, as the list of compiled variants gives it.
LaneTarget Variant() {
    return simd::VariantOf(HWY_TARGET, static_cast<std::int64_t>(hn::Lanes(d)), BandRenderer{&RenderBand});
}

}  // namespace HWY_NAMESPACE
}  // namespace renderer
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace renderer {

std::vector<LaneTarget> LaneTargets() {
    LaneTarget (*const table[])() = {HWY_CHOOSE_TARGET_LIST(Variant)};
    return simd::CompiledVariants(table, HWY_CHOOSE_FALLBACK(Variant));
}

}  // namespace renderer
#endif
