// SPDX-License-Identifier: Apache-2.0
// The lane engine: each render thread traces as many independent paths side by side as its
// vectors hold doubles, every lane doing exactly the operations of RayColor, the camera, the
// samplers and the materials, in the same order, so its pixels equal the scalar engine's
// bit for bit. This file is compiled once per instruction set (Highway's foreach_target);
// the render picks the widest the processor runs.

// Every build compiles the same three, whatever -march says: AVX-512 (8 lanes), AVX2 (4
// lanes) and the portable fallback, so one binary runs well on any x86-64 processor and a
// test on an AVX-512 machine can run all three.
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_STATIC_TARGET)
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "calc/random.h"
#include "renderer/frame.h"
#include "renderer/instruction_sets.h"
#include "renderer/renderer.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "renderer/lane_engine.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace renderer {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DU = hn::RebindToUnsigned<D>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;
using M = hn::Mask<D>;

constexpr D d;
constexpr DU du;
constexpr DI di;

// The most lanes of any target; per-lane arrays are this long.
constexpr std::size_t maxLanes = 8;

// Hits nearer than this are the surface the ray just left, as in RayColor.
constexpr double hitTMin = 0.001;
constexpr double hitTMax = std::numeric_limits<double>::max();

HWY_INLINE V Splat(double x) { return hn::Set(d, x); }

HWY_INLINE M NoLanes() { return hn::FirstN(d, 0); }

// A Vec3 per lane. Each function is the Vec3 operation of the same name, lane by lane, with
// the same roundings in the same order.
struct Vec3Lanes {
    V X, Y, Z;
};

HWY_INLINE Vec3Lanes Splat3(calc::Vec3 v) { return {Splat(v.X), Splat(v.Y), Splat(v.Z)}; }
HWY_INLINE Vec3Lanes Add(const Vec3Lanes& a, const Vec3Lanes& b) {
    return {hn::Add(a.X, b.X), hn::Add(a.Y, b.Y), hn::Add(a.Z, b.Z)};
}
HWY_INLINE Vec3Lanes Sub(const Vec3Lanes& a, const Vec3Lanes& b) {
    return {hn::Sub(a.X, b.X), hn::Sub(a.Y, b.Y), hn::Sub(a.Z, b.Z)};
}
HWY_INLINE Vec3Lanes Mul(const Vec3Lanes& a, const Vec3Lanes& b) {
    return {hn::Mul(a.X, b.X), hn::Mul(a.Y, b.Y), hn::Mul(a.Z, b.Z)};
}
HWY_INLINE Vec3Lanes MulScalar(const Vec3Lanes& a, V t) { return {hn::Mul(a.X, t), hn::Mul(a.Y, t), hn::Mul(a.Z, t)}; }
HWY_INLINE Vec3Lanes DivScalar(const Vec3Lanes& a, V t) { return {hn::Div(a.X, t), hn::Div(a.Y, t), hn::Div(a.Z, t)}; }
// A sign flip, so that zeros change sign as in Vec3::Negate.
HWY_INLINE Vec3Lanes Negate(const Vec3Lanes& a) { return {hn::Neg(a.X), hn::Neg(a.Y), hn::Neg(a.Z)}; }
HWY_INLINE V Dot(const Vec3Lanes& a, const Vec3Lanes& b) {
    return hn::Add(hn::Add(hn::Mul(a.X, b.X), hn::Mul(a.Y, b.Y)), hn::Mul(a.Z, b.Z));
}
HWY_INLINE V LengthSquared(const Vec3Lanes& a) { return Dot(a, a); }
HWY_INLINE Vec3Lanes Select(M m, const Vec3Lanes& whenSet, const Vec3Lanes& otherwise) {
    return {hn::IfThenElse(m, whenSet.X, otherwise.X), hn::IfThenElse(m, whenSet.Y, otherwise.Y),
            hn::IfThenElse(m, whenSet.Z, otherwise.Z)};
}
// Divides in every lane, then puts the zero vector where the length is zero (a NaN length is
// not zero and divides), as Vec3::Normalize decides.
HWY_INLINE Vec3Lanes Normalize(const Vec3Lanes& a) {
    const V length = hn::Sqrt(LengthSquared(a));
    const M zero = hn::Eq(length, hn::Zero(d));
    const Vec3Lanes divided = DivScalar(a, length);
    return {hn::IfThenZeroElse(zero, divided.X), hn::IfThenZeroElse(zero, divided.Y),
            hn::IfThenZeroElse(zero, divided.Z)};
}
HWY_INLINE M NearZero(const Vec3Lanes& a) {
    const V s = Splat(1e-8);
    return hn::And(hn::And(hn::Lt(hn::Abs(a.X), s), hn::Lt(hn::Abs(a.Y), s)), hn::Lt(hn::Abs(a.Z), s));
}
HWY_INLINE Vec3Lanes Reflect(const Vec3Lanes& v, const Vec3Lanes& n) {
    return Sub(v, MulScalar(n, hn::Mul(Splat(2), Dot(v, n))));
}
// One value of every sphere, looked up per lane by sphere index: a lane permute of one
// vector when the world fits in one, else a gather from memory.
class SphereValue {
public:
    explicit SphereValue(const std::vector<double>& values)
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

// Bit k of the result is lane k of m.
HWY_INLINE unsigned LaneBits(M m) {
    uint8_t bits[8] = {0};
    hn::StoreMaskBits(d, m, bits);
    return bits[0];
}

// The nearest hit of every lane's ray, as the in-order list finds it: T and the index of the
// winning sphere, for the lanes in `hit`.
struct Nearest {
    V T;
    VI Index;
    M Hit;
};

// The two roots of one sphere for the lanes in `testing`, by the operations of
// Sphere::Root in the same order. False when no lane's line meets the sphere.
struct RootLanes {
    M Meets;
    V Near;
    V Far;
};

HWY_INLINE bool Roots(double centerX, double centerY, double centerZ, double radiusSquared, const Vec3Lanes& origin,
                      const Vec3Lanes& direction, V a, M testing, RootLanes& roots) {
    const Vec3Lanes originCenter = Sub(origin, Vec3Lanes{Splat(centerX), Splat(centerY), Splat(centerZ)});
    const V halfB = Dot(originCenter, direction);
    const V c = hn::Sub(LengthSquared(originCenter), Splat(radiusSquared));
    const V discriminant = hn::Sub(hn::Mul(halfB, halfB), hn::Mul(a, c));
    roots.Meets = hn::AndNot(hn::Lt(discriminant, hn::Zero(d)), testing);
    if (hn::AllFalse(d, roots.Meets)) {
        return false;
    }
    const V sqrtDiscriminant = hn::Sqrt(discriminant);
    const V minusHalfB = hn::Neg(halfB);
    roots.Near = hn::Div(hn::Sub(minusHalfB, sqrtDiscriminant), a);
    roots.Far = hn::Div(hn::Add(minusHalfB, sqrtDiscriminant), a);
    return true;
}

HWY_INLINE void Take(M accepted, V root, std::int64_t i, Nearest& nearest) {
    nearest.T = hn::IfThenElse(accepted, root, nearest.T);
    nearest.Index = hn::IfThenElse(hn::RebindMask(di, accepted), hn::Set(di, i), nearest.Index);
    nearest.Hit = hn::Or(nearest.Hit, accepted);
}

// Sphere i against every lane in `testing`, as the in-order list tests it: the upper bound
// is the nearest root so far, so on equal roots the later sphere wins, and a NaN root is
// taken just as Sphere::Hit takes it.
HWY_INLINE void TestInOrder(const LaneWorld& world, std::int64_t i, const Vec3Lanes& origin, const Vec3Lanes& direction,
                            V a, M testing, Nearest& nearest) {
    const auto at = static_cast<std::size_t>(i);
    RootLanes roots;
    if (!Roots(world.CenterX[at], world.CenterY[at], world.CenterZ[at], world.RadiusSquared[at], origin, direction, a,
               testing, roots)) {
        return;
    }
    const V tMin = Splat(hitTMin);
    const M nearOut = hn::Or(hn::Lt(roots.Near, tMin), hn::Gt(roots.Near, nearest.T));
    const M farOut = hn::Or(hn::Lt(roots.Far, tMin), hn::Gt(roots.Far, nearest.T));
    Take(hn::AndNot(hn::And(nearOut, farOut), roots.Meets), hn::IfThenElse(nearOut, roots.Far, roots.Near), i, nearest);
}

// Leaf sphere k of the hierarchy against the lanes in `testing`, visited out of list order.
// The list's answer is the sphere with the smallest root of the two it computes that is at
// least tMin (the near one, else the far one), a tie going to the later sphere, whatever
// order the spheres come in; so that root replaces the nearest so far when it is smaller, or
// equal and the sphere later in the list. Only for rays without NaN or infinite roots.
HWY_INLINE void TestOutOfOrder(const LaneWorld& world, std::size_t k, const Vec3Lanes& origin,
                               const Vec3Lanes& direction, V a, M testing, Nearest& nearest) {
    RootLanes roots;
    if (!Roots(world.LeafCenterX[k], world.LeafCenterY[k], world.LeafCenterZ[k], world.LeafRadiusSquared[k], origin,
               direction, a, testing, roots)) {
        return;
    }
    const V tMin = Splat(hitTMin);
    const std::int64_t i = world.LeafIndex[k];
    const V root = hn::IfThenElse(hn::Ge(roots.Near, tMin), roots.Near, roots.Far);
    const M later = hn::RebindMask(d, hn::Gt(hn::Set(di, i), nearest.Index));
    const M better = hn::Or(hn::Lt(root, nearest.T), hn::And(hn::Eq(root, nearest.T), later));
    Take(hn::And(hn::And(roots.Meets, hn::Ge(root, tMin)), better), root, i, nearest);
}

// The hierarchy, searched by all lanes in `testing` together: a box is opened when any of
// them may find a root in it no farther than its nearest so far. Boxes are padded, per
// lane, by far more than a computed root strays from its sphere, so no root the list would
// take is missed.
HWY_INLINE void SearchHierarchy(const LaneWorld& world, const Vec3Lanes& origin, const Vec3Lanes& direction, V a,
                                M testing, Nearest& nearest) {
    const V tMin = Splat(hitTMin);
    const V largest = hn::Max(hn::Max(hn::Abs(origin.X), hn::Abs(origin.Y)), hn::Abs(origin.Z));
    const V padding =
        hn::Add(hn::Mul(hn::Add(largest, Splat(world.Extent)), Splat(laneRelativePadding)), Splat(laneAbsolutePadding));
    const V one = Splat(1);
    const V o[3] = {origin.X, origin.Y, origin.Z};
    const V inverse[3] = {hn::Div(one, direction.X), hn::Div(one, direction.Y), hn::Div(one, direction.Z)};
    const V dir[3] = {direction.X, direction.Y, direction.Z};

    // Inner nodes push both children, so the stack holds at most one entry per level.
    std::int32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const LaneWorld::Node& node = world.Nodes[static_cast<std::size_t>(stack[--top])];
        V entry = tMin;
        V exit = nearest.T;
        for (int axis = 0; axis < 3; ++axis) {
            const V low = hn::Mul(hn::Sub(hn::Sub(Splat(node.Min[axis]), padding), o[axis]), inverse[axis]);
            const V high = hn::Mul(hn::Sub(hn::Add(Splat(node.Max[axis]), padding), o[axis]), inverse[axis]);
            entry = hn::Max(entry, hn::Min(low, high));
            exit = hn::Min(exit, hn::Max(low, high));
        }
        const M enters = hn::And(testing, hn::Le(entry, exit));
        if (hn::AllFalse(d, enters)) {
            continue;
        }
        if (node.Count > 0) {
            for (std::int32_t k = node.First; k < node.First + node.Count; ++k) {
                TestOutOfOrder(world, static_cast<std::size_t>(k), origin, direction, a, enters, nearest);
            }
            continue;
        }
        // The child on the side the lanes come from first: it may shrink their bounds.
        const double heading = hn::GetLane(hn::SumOfLanes(d, hn::IfThenElseZero(enters, dir[node.Axis])));
        const std::int32_t first = static_cast<std::int32_t>(&node - world.Nodes.data()) + 1;
        if (heading >= 0) {
            stack[top++] = node.Second;
            stack[top++] = first;
        } else {
            stack[top++] = first;
            stack[top++] = node.Second;
        }
    }
}

// The nearest hit of every lane in `testing`, as the in-order list finds it.
HWY_INLINE void FindNearest(const LaneWorld& world, const Vec3Lanes& origin, const Vec3Lanes& direction, V a,
                            M testing, Nearest& nearest) {
    if (world.Nodes.empty()) {
        for (std::int64_t i = 0; i < world.Size(); ++i) {
            TestInOrder(world, i, origin, direction, a, testing, nearest);
        }
        return;
    }
    for (std::int64_t i : world.Direct) {
        TestInOrder(world, i, origin, direction, a, testing, nearest);
    }
    // The hierarchy's reasoning needs rays whose roots are all finite and whose slab
    // distances are too, and no NaN root taken among the direct spheres. Other rays are
    // rare; they search the whole list in order.
    const V magnitude = hn::Add(hn::Add(hn::Add(hn::Abs(origin.X), hn::Abs(origin.Y)), hn::Abs(origin.Z)),
                                hn::Add(hn::Add(hn::Abs(direction.X), hn::Abs(direction.Y)), hn::Abs(direction.Z)));
    const V smallest = hn::Min(hn::Min(hn::Abs(direction.X), hn::Abs(direction.Y)), hn::Abs(direction.Z));
    const M conditioned = hn::And(
        hn::And(hn::Le(magnitude, Splat(laneLargestCoordinate)), hn::Ge(a, Splat(laneSmallestLengthSquared))),
        hn::And(hn::Ge(smallest, Splat(laneSmallestComponent)), hn::Eq(nearest.T, nearest.T)));
    const M inOrder = hn::AndNot(conditioned, testing);
    if (!hn::AllFalse(d, inOrder)) {
        nearest.T = hn::IfThenElse(inOrder, Splat(hitTMax), nearest.T);
        nearest.Hit = hn::AndNot(inOrder, nearest.Hit);
        for (std::int64_t i = 0; i < world.Size(); ++i) {
            TestInOrder(world, i, origin, direction, a, inOrder, nearest);
        }
    }
    const M boxed = hn::And(testing, conditioned);
    if (!hn::AllFalse(d, boxed)) {
        SearchHierarchy(world, origin, direction, a, boxed, nearest);
    }
}

// The general power function of the C library, lane by lane for the lanes in m: no vector
// power rounds like it.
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

// The paths of one thread-level task. Each lane traces the samples of one pixel after
// another, in order, from the pixel's own stream; when a pixel has all its samples the lane
// writes the mean and takes the band's next pixel. A pixel never changes lanes, so its sum
// is added in the scalar order.
class BandTracer {
public:
    BandTracer(const Frame& frame, Band rows)
        : frame_(frame), world_(*frame.Spheres), next_(rows.StartRow * frame.Width), end_(rows.EndRow * frame.Width),
          firstRow_(rows.StartRow),
          center_{SphereValue(world_.CenterX), SphereValue(world_.CenterY), SphereValue(world_.CenterZ)},
          radius_(world_.Radius), kind_(world_.Kind),
          albedo_{SphereValue(world_.AlbedoX), SphereValue(world_.AlbedoY), SphereValue(world_.AlbedoZ)},
          fuzz_(world_.Fuzz), refIdx_(world_.RefIdx) {}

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
        ReportRowsBefore(end_);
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

    // Raises the finished-rows count for the rows that lie wholly before band position
    // `pending`, the first pixel not yet written.
    void ReportRowsBefore(std::int64_t pending) {
        const std::int64_t finishedRows = pending / frame_.Width - firstRow_;
        if (frame_.RowsDone != nullptr && finishedRows > rowsReported_) {
            frame_.RowsDone->fetch_add(finishedRows - rowsReported_, std::memory_order_relaxed);
            rowsReported_ = finishedRows;
        }
    }

    // The camera rays of the lanes that start a sample: the jitter draws, then the lens
    // point, as Render and Camera::GetRay draw them.
    void StartCameraRays() {
        const M starting = startsSample_;
        if (hn::AllFalse(d, starting)) {
            return;
        }
        const emitters::Camera& camera = frame_.Camera;
        const V r1 = Draw(stream_, starting);
        const V r2 = Draw(stream_, starting);
        const V u = hn::Div(hn::Add(pixelX_, r1), Splat(static_cast<double>(frame_.Width)));
        const V v = hn::Div(hn::Add(pixelY_, r2), Splat(static_cast<double>(frame_.Height)));
        const Vec3Lanes lensPoint = MulScalar(InUnitDisk(stream_, starting), Splat(camera.LensRadius));
        const Vec3Lanes offset = Add(MulScalar(Splat3(camera.U), lensPoint.X), MulScalar(Splat3(camera.V), lensPoint.Y));
        const Vec3Lanes direction = Sub(Sub(Add(Add(Splat3(camera.LowerLeftCorner), MulScalar(Splat3(camera.Horizontal), u)),
                                                MulScalar(Splat3(camera.Vertical), v)),
                                            Splat3(camera.Origin)),
                                        offset);
        origin_ = Select(starting, Add(Splat3(camera.Origin), offset), origin_);
        direction_ = Select(starting, direction, direction_);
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
    const std::int64_t firstRow_;
    std::int64_t rowsReported_ = 0;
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
    const Vec3Lanes origin = origin_;
    const Vec3Lanes direction = direction_;

    tests_ = hn::IfThenElse(busy, hn::Add(tests_, one), tests_);
    const V a = LengthSquared(direction);
    Nearest nearest{Splat(hitTMax), hn::Zero(di), NoLanes()};
    FindNearest(world_, origin, direction, a, busy, nearest);
    const M hit = nearest.Hit;
    const M missed = hn::AndNot(hit, busy);

    // The sky of the lanes that missed; only Y of the unit direction is needed, and it comes
    // out of Normalize alone.
    Vec3Lanes color{zero, zero, zero};
    if (!hn::AllFalse(d, missed)) {
        const V length = hn::Sqrt(a);
        const V unitY = hn::IfThenZeroElse(hn::Eq(length, zero), hn::Div(direction.Y, length));
        const V t = hn::Mul(Splat(0.5), hn::Add(unitY, one));
        const V fromWhite = hn::Sub(one, t);
        const Vec3Lanes sky{hn::Add(fromWhite, hn::Mul(Splat(0.5), t)), hn::Add(fromWhite, hn::Mul(Splat(0.7), t)),
                            hn::Add(fromWhite, hn::Mul(Splat(1.0), t))};
        color = Select(missed, Mul(attenuation_, sky), color);
    }
    M ended = missed;

    if (!hn::AllFalse(d, hit)) {
        // The record of the winner, as Sphere::FillRecord fills it.
        const VI index = nearest.Index;
        const V t = nearest.T;
        const Vec3Lanes hitPoint = Add(origin, MulScalar(direction, t));
        const Vec3Lanes center = center_.At(index);
        const V radius = radius_.At(index);
        const Vec3Lanes outwardNormal = DivScalar(Sub(hitPoint, center), radius);
        const M frontFace = hn::Lt(Dot(direction, outwardNormal), zero);
        const Vec3Lanes normal = Select(frontFace, outwardNormal, Negate(outwardNormal));

        const V kind = kind_.At(index);
        const M lambertian = hn::And(hit, hn::Eq(kind, Splat(lambertianKind)));
        const M metal = hn::And(hit, hn::Eq(kind, Splat(metalKind)));
        const M dielectric = hn::And(hit, hn::Eq(kind, Splat(dielectricKind)));
        const M absorbing = hn::And(hit, hn::Eq(kind, Splat(absorbingKind)));

        Vec3Lanes scattered = direction;
        M absorbed = absorbing;
        // Both Lambertian and Metal draw one point in the unit ball, and nothing else.
        const M drawsBall = hn::Or(lambertian, metal);
        Vec3Lanes ball{zero, zero, zero};
        if (!hn::AllFalse(d, drawsBall)) {
            ball = InUnitSphere(stream_, drawsBall);
        }
        if (!hn::AllFalse(d, lambertian)) {
            const Vec3Lanes scatterDirection = Add(normal, Normalize(ball));
            // A sample opposite the normal cancels it: the normal itself goes on.
            const Vec3Lanes kept = Select(NearZero(scatterDirection), normal, scatterDirection);
            scattered = Select(lambertian, kept, scattered);
        }
        const M normalizesIncoming = hn::Or(metal, dielectric);
        Vec3Lanes unitDirection{zero, zero, zero};
        if (!hn::AllFalse(d, normalizesIncoming)) {
            unitDirection = Normalize(direction);
        }
        if (!hn::AllFalse(d, metal)) {
            const V fuzz = fuzz_.At(index);
            const Vec3Lanes blurred = Add(Reflect(unitDirection, normal), MulScalar(ball, fuzz));
            // Absorbed when the blur pushes the ray into the surface or along it.
            absorbed = hn::Or(absorbed, hn::AndNot(hn::Gt(Dot(blurred, normal), zero), metal));
            scattered = Select(metal, blurred, scattered);
        }
        if (!hn::AllFalse(d, dielectric)) {
            const V refIdx = refIdx_.At(index);
            const Vec3Lanes bodyNormal = Select(frontFace, normal, Negate(normal));
            const V dot = Dot(direction, bodyNormal);
            const M leaving = hn::Gt(dot, zero);
            const Vec3Lanes refractionNormal = Select(leaving, Negate(bodyNormal), bodyNormal);
            const V niOverNt = hn::IfThenElse(leaving, refIdx, hn::Div(one, refIdx));
            const V length = hn::Sqrt(a);
            const V cosine = hn::IfThenElse(leaving, hn::Div(hn::Mul(refIdx, dot), length), hn::Div(hn::Neg(dot), length));
            // Refract, with the incoming direction normalised as above.
            const V dt = Dot(unitDirection, refractionNormal);
            const V discriminant = hn::Sub(one, hn::Mul(hn::Mul(niOverNt, niOverNt), hn::Sub(one, hn::Mul(dt, dt))));
            const M refracts = hn::Gt(discriminant, zero);
            const Vec3Lanes refracted = Sub(MulScalar(Sub(unitDirection, MulScalar(refractionNormal, dt)), niOverNt),
                                            MulScalar(refractionNormal, hn::Sqrt(discriminant)));
            // Schlick's approximation where the ray refracts; certain reflection elsewhere.
            V r0 = hn::Div(hn::Sub(one, refIdx), hn::Add(one, refIdx));
            r0 = hn::Mul(r0, r0);
            const M needsSchlick = hn::And(dielectric, refracts);
            const V power = FifthPower(hn::Sub(one, cosine), needsSchlick);
            const V reflectProb = hn::IfThenElse(refracts, hn::Add(r0, hn::Mul(hn::Sub(one, r0), power)), one);
            const V u = Draw(stream_, dielectric);
            const Vec3Lanes reflected = Reflect(direction, normal);
            scattered = Select(dielectric, Select(hn::Lt(u, reflectProb), reflected, refracted), scattered);
        }

        // The scattered paths go on from the hit point, unless their tests are used up.
        const M goesOn = hn::AndNot(absorbed, hit);
        const Vec3Lanes albedo = albedo_.At(index);
        attenuation_ = Select(goesOn, Mul(attenuation_, albedo), attenuation_);
        origin_ = Select(goesOn, hitPoint, origin_);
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
    ReportRowsBefore(pending);
}

}  // namespace

void RenderBand(const Frame& frame, Band rows) { BandTracer(frame, rows).Run(); }

std::int64_t LaneCount() { return static_cast<std::int64_t>(hn::Lanes(d)); }

}  // namespace HWY_NAMESPACE
}  // namespace renderer
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace renderer {

std::vector<LaneTarget> LaneTargets() {
    // The portable code runs everywhere; the wide ones where the processor and system allow.
    const WideTargets wide = RunnableWideTargets(ReadProcessorReport());
    const std::int64_t supported =
        HWY_STATIC_TARGET | HWY_EMU128 | HWY_SCALAR | (wide.Avx2 ? HWY_AVX2 : 0) | (wide.Avx3 ? HWY_AVX3 : 0);
    std::vector<LaneTarget> targets;
    auto add = [&](std::int64_t target, std::int64_t (*laneCount)(), BandRenderer render) {
        targets.push_back({hwy::TargetName(target), laneCount(), (supported & target) != 0, render});
    };
#if HWY_TARGETS & HWY_AVX3
    add(HWY_AVX3, &N_AVX3::LaneCount, &N_AVX3::RenderBand);
#endif
#if HWY_TARGETS & HWY_AVX2
    add(HWY_AVX2, &N_AVX2::LaneCount, &N_AVX2::RenderBand);
#endif
#if HWY_TARGETS & HWY_EMU128
    add(HWY_EMU128, &N_EMU128::LaneCount, &N_EMU128::RenderBand);
#endif
#if HWY_TARGETS & HWY_SCALAR
    add(HWY_SCALAR, &N_SCALAR::LaneCount, &N_SCALAR::RenderBand);
#endif
    return targets;
}

}  // namespace renderer
#endif
