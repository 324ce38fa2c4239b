// The fast walk is compiled once per instruction set (SSE4, AVX2, AVX-512
// and a portable fallback, through Highway's foreach_target) and the best
// one the processor has is chosen once per frame: the kernel's scalar
// arithmetic gives the same bits on each (the build turns off fused
// multiply-add contraction), and the lanes of rays and the corner
// gradients use the widest vectors there.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/FastCast.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep

#include "hwy/highway.h"

#ifndef LUMORA_RENDER_FAST_CAST_SHARED
#define LUMORA_RENDER_FAST_CAST_SHARED

#include "render/FastCast.h"

#include <math.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "render/CellGradients.h"
#include "render/RayKernel.h"
#include "render/Shading.h"
#include "volume/BrickGrid.h"

namespace fast_cast {

// A sample finds its brick by shifting its cell's lower corner.
static_assert(BrickGrid::brickSize == 8, "bricks of 8^3 voxels");

// Rays that march interleaved in a packet.
const int packetSize = 8;

// The largest amount by which the rest of an accumulate ray can raise one
// channel of its float colour sum, when 1 - accumulated opacity is rest and
// at most stepBound march steps remain, provided the sum stays below 256
// (the caller stops only where the sum plus this bound stays below the next
// whole number, at most 255, so it does).
// - Each later sample adds x = fl(c * a) with c <= 255: x <= 255 a (1 + 2^-24).
// - The later weights a are the float ones. The accumulated opacity stays in
//   [0, 1] (a <= 1 - acc), and each update acc + a is rounded by at most
//   2^-25, which hands the later weights at most that much more each: their
//   sum is at most rest + stepBound * 2^-25.
// - Each float addition that changes the sum rounds its result by at most
//   half a unit in the last place of a number below 256: 2^-17.
// The factors are generous; what matters is that the bound is never short.
inline double laterColorBound(float accumulatedOpacity, double stepBound)
{
    const double rest = 1.0 - double(accumulatedOpacity);
    return 255.0 * (1.0 + 1.0 / 4194304.0) * (rest + stepBound / 33554432.0) + stepBound / 131072.0 + 1e-9;
}

// The two entries of one option set; null for a mode other than 3 to 5.
struct FastCasters {
    RayCastFunction one = nullptr;
    RayPacketFunction packet = nullptr;
};

} // namespace fast_cast

#endif

HWY_BEFORE_NAMESPACE();
#include "render/CellGradients-inl.h"

namespace HWY_NAMESPACE {
namespace {

using fast_cast::FastCasters;
using fast_cast::laterColorBound;
using fast_cast::packetSize;

// One ray of the fast walk between two steps.
template <class K>
struct FastRay {
    RayMarch march;
    typename CompositorFor<K::mode, K::preshading>::type compositor;
    bool stopped;
    // Only lit trilinear samples take a cell's corner gradients together.
    std::conditional_t<K::lighting && K::trilinear, CellGradientMemo, NoCellGradients> gradients;
    unsigned long long steps;
    unsigned long long skipped;
};

template <class K>
struct FastWalk {
    static void begin(FastRay<K>& r, const RayInputs& in, const RaySegment& ray)
    {
        beginMarch<K::adaptive>(r.march, in.stepSize, ray);
        r.compositor = typename CompositorFor<K::mode, K::preshading>::type();
        r.stopped = false;
        if constexpr (K::lighting && K::trilinear)
            r.gradients.cell = -1;
        r.steps = 0;
        r.skipped = 0;
    }

    static bool live(const FastRay<K>& r) { return r.march.remaining > 0.0f && !r.stopped; }

    // A step that reads nothing: with fixed steps any empty brick; with
    // adaptive ones an empty brick whose magnitudes are all exactly 0, where
    // the trilinear (or nearest) magnitude is exactly 0 (finite weights of
    // at least 0 times zeros, summed from 0.0) and the spacing it sets,
    // adaptiveSpacing(0, stepSize), is exactly stepSize.
    static bool passesWithoutReading(unsigned brick) { return (brick & (K::adaptive ? 2u : 1u)) != 0; }

    // Asks for the memory that the next step reads; changes nothing.
    static void prefetch(const FastRay<K>& r, const RayInputs& in)
    {
        const RayMarch& m = r.march;
        int x0, y0, z0, x1, y1, z1;
        sampleCell<K::trilinear>(m.sx, m.sy, m.sz, x0, y0, z0, x1, y1, z1);
        if (!in.inside(x0, y0, z0, x1, y1, z1))
            return;
        const unsigned brick = in.brickAt(x0, y0, z0);
        if (passesWithoutReading(brick))
            return;
        const bool empty = (brick & 1u) != 0;
        const int rows[4] = {in.width * (y0 + in.height * z0), in.width * (y0 + in.height * z1),
                             in.width * (y1 + in.height * z0), in.width * (y1 + in.height * z1)};
        const int rowCount = K::trilinear ? 4 : 1;
        for (int row = 0; row < rowCount; ++row) {
            __builtin_prefetch(in.magnitudes + rows[row] + x0);
            if (!empty)
                __builtin_prefetch(in.values + rows[row] + x0);
        }
    }

    // One step of the walk: a step that has nothing to read (outside the
    // grid, or in a brick that passesWithoutReading) runs on to the next
    // step at once, so a run of them costs little more than the float
    // additions of the position; the run keeps its position and counts in
    // locals (registers). The step that reads goes through the kernel.
    static void step(FastRay<K>& r, const RayInputs& in)
    {
        RayMarch& m = r.march;
        float sx = m.sx, sy = m.sy, sz = m.sz, remaining = m.remaining;
        float h = m.h;
        unsigned long long steps = r.steps, skipped = r.skipped;
        int x0, y0, z0, x1, y1, z1;
        bool reads = false;
        for (;;) {
            ++steps;
            sampleCell<K::trilinear>(sx, sy, sz, x0, y0, z0, x1, y1, z1);
            const bool inGrid = in.inside(x0, y0, z0, x1, y1, z1);
            const bool passes = inGrid && passesWithoutReading(in.brickAt(x0, y0, z0));
            if (inGrid && !passes) {
                reads = true;
                break;
            }
            if (passes) {
                ++skipped;
                if (K::adaptive)
                    h = in.stepSize;
            }
            advanceMarch(m, remaining, sx, sy, sz, h);
            if (!(remaining > 0.0f))
                break;
        }
        m.h = h;
        m.sx = sx;
        m.sy = sy;
        m.sz = sz;
        m.remaining = remaining;
        r.steps = steps;
        r.skipped = skipped;
        if (!reads)
            return;
        // With adaptive steps a brick of zero opacity is still read for the
        // magnitude, which sets the spacing; nothing else of it is used.
        const bool empty = K::adaptive && (in.brickAt(x0, y0, z0) & 1u) != 0;
        if (empty)
            ++r.skipped;
        const bool composited = sampleStep<K>(in, m, r.compositor, x0, y0, z0, x1, y1, z1, empty, r.gradients);
        if constexpr (K::mode == renderModeAccumulate) {
            if (composited && in.earlyStop && mayStop(r)) {
                r.stopped = true;
                return;
            }
        }
        advanceMarch(m);
    }

    // An accumulated opacity of 1 makes every later weight exactly 0. Short
    // of that, with preshading the ray may stop once the most that the rest
    // of the ray can add leaves every channel's byte and the alpha byte as
    // they are; without
    // preshading the composited scalar picks a table entry, and only the
    // exact 1 is safe. Both need opacities in [0, 1] (else a later weight
    // can be negative), which the caller checks.
    static bool mayStop(const FastRay<K>& r)
    {
        const float accumulated = r.compositor.accumulatedOpacity;
        if (accumulated >= 1.0f)
            return true;
        if (!K::preshading || !(accumulated > 0.995f))
            return false;
        // The alpha byte too must be final: the accumulated opacity never
        // falls (each weight is at least 0), so once its byte is 255 it stays.
        if (opacityToAlphaByte(accumulated) != 255)
            return false;
        // The float count of the remaining length falls by at least two
        // thirds of a step per step (it moves by whole units of its last
        // place, a step rounded to them), and by a step once it counts on
        // in double.
        const double stepBound = 2.0 * double(r.march.remaining) / double(r.march.smallestStep) + 4.0;
        const double later = laterColorBound(accumulated, stepBound);
        if (later >= 1.0)
            return false;
        for (int k = 0; k < 3; ++k) {
            const double now = double(r.compositor.sumColor[k]);
            if (now < 255.0 && floor(now + later) != floor(now))
                return false;
        }
        return true;
    }

    static RayColor finish(const FastRay<K>& r, const RayInputs& in, RayCounters& counters)
    {
        counters.samples += r.steps;
        counters.skipped += r.skipped;
        if (r.stopped)
            ++counters.stoppedEarly;
        return r.compositor.finish(in.colorTable);
    }

    static RayColor castOne(const RayFrame& frame, const RaySegment& ray, RayCounters& counters)
    {
        const RayInputs in(frame, true);
        FastRay<K> r;
        begin(r, in, ray);
        while (live(r))
            step(r, in);
        return finish(r, in, counters);
    }

    // packetSize rays in flight; a finished ray's slot takes the next one.
    static void castPacket(const RayFrame& frame, const RaySegment* rays, int count, RayColor* colors,
                           RayCounters& counters)
    {
        const RayInputs c(frame, true);
        FastRay<K> states[packetSize];
        int index[packetSize];
        bool active[packetSize];
        int next = 0, activeCount = 0;
        // Starts the next ray with samples in slot k; rays without any are
        // finished at once. False when no ray is left.
        auto load = [&](int k) {
            while (next < count) {
                const int i = next++;
                begin(states[k], c, rays[i]);
                if (live(states[k])) {
                    index[k] = i;
                    return true;
                }
                colors[i] = finish(states[k], c, counters);
            }
            return false;
        };
        for (int k = 0; k < packetSize; ++k) {
            active[k] = load(k);
            activeCount += active[k] ? 1 : 0;
            if (active[k])
                prefetch(states[k], c);
        }
        // Each ray asks for its next step's memory right after a step, so
        // the other rays' steps pass before it reads it (asked for just
        // before the step, the first rays of the packet found it still
        // missing).
        while (activeCount > 0) {
            for (int k = 0; k < packetSize; ++k) {
                if (!active[k])
                    continue;
                step(states[k], c);
                if (!live(states[k])) {
                    colors[index[k]] = finish(states[k], c, counters);
                    active[k] = load(k);
                    if (!active[k]) {
                        --activeCount;
                        continue;
                    }
                }
                prefetch(states[k], c);
            }
        }
    }

    static FastCasters entry();
};

#if HWY_TARGET != HWY_SCALAR
// Trilinear steps with the packet's rays side by side in vector lanes.
// With adaptive steps each step's position depends on the magnitude the
// step before read, so one ray's steps form a chain of dependent
// operations (about 70 cycles through an empty brick: the cell, the
// weights, eight products summed in double in corner order, the root, the
// spacing, the position); one ray at a time, the processor overlaps the
// chains of only about two rays. In lanes every ray's chain moves at once,
// and the cell, weights, magnitude, spacing, value and classification of
// all lanes take one instruction each (with fixed steps too, where that is
// all the lanes save: a step through a brick of zero opacity reads
// nothing, and an iteration where no lane reads costs little). Each lane
// runs the very operations of step and sampleStep, in the same order, so
// each ray's positions, samples and counts are exactly those of its steps
// one at a time; a lane whose sample has an opacity other than 0 is
// composited alone, through the kernel's compositeSample. A finished ray's
// lane takes the next ray at once. Rays whose length may outrun the float
// count (mayStall) march alone.
template <class K>
struct LaneWalk {
    // 16 lanes on AVX-512, 8 on AVX2, 4 on SSE4.
    typedef hn::CappedTag<float, 16> D;
    typedef hn::RebindToSigned<D> DI;
    typedef hn::Half<D> DHalf;
    typedef hn::Rebind<double, DHalf> DDouble;
    typedef hn::Rebind<int32_t, DHalf> DIHalf;
    static constexpr size_t maxLanes = hn::MaxLanes(D());
    typedef FastWalk<K> Walk;

    // Each weight times its corner, summed in double in corner order, cut
    // to float (sampleStep's sums).
    static HWY_INLINE hn::Vec<D> sumInCornerOrder(const hn::Vec<D>* corner, const hn::Vec<D>* weights)
    {
        const D d;
        const DHalf dh;
        const DDouble dd;
        auto low = hn::Zero(dd), high = hn::Zero(dd);
        for (int k = 0; k < 8; ++k) {
            low = hn::Add(low, hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dh, weights[k])),
                                       hn::PromoteTo(dd, hn::LowerHalf(dh, corner[k]))));
            high = hn::Add(high, hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dh, weights[k])),
                                         hn::PromoteTo(dd, hn::UpperHalf(dh, corner[k]))));
        }
        return hn::Combine(d, hn::DemoteTo(dh, high), hn::DemoteTo(dh, low));
    }

    // The weighted sum of the array's eight corners at the indices given.
    static HWY_INLINE hn::Vec<D> weightedSum(const float* array, const hn::Vec<DI>* corners,
                                             const hn::Vec<D>* weights)
    {
        const D d;
        hn::Vec<D> corner[8];
        for (int k = 0; k < 8; ++k)
            corner[k] = hn::GatherIndex(d, array, corners[k]);
        return sumInCornerOrder(corner, weights);
    }

    typedef hn::Rebind<int64_t, DHalf> DI64;

    // The same sum where every lane's cell is one voxel wide along x
    // (x1 = x0 + 1): each row's two corners are one 64-bit pair, so a row
    // takes one gather of pairs per half of the lanes instead of two
    // gathers of floats. rows[r]: the index of row r's lower corner
    // (rows y0 z0, y0 z1, y1 z0, y1 z1; corners r and r + 4).
    static HWY_INLINE hn::Vec<D> pairedSum(const float* array, const hn::Vec<DI>* rows, const hn::Vec<D>* weights)
    {
        const D d;
        const DI64 d64;
        const hn::RebindToFloat<DI64> dPairs;
        const hn::RebindToSigned<DHalf> dih;
        const double* pairs = reinterpret_cast<const double*>(array);
        hn::Vec<D> corner[8];
        for (int r = 0; r < 4; ++r) {
            const auto bytes = hn::ShiftLeft<2>(rows[r]);
            const auto low = hn::GatherOffset(dPairs, pairs, hn::PromoteTo(d64, hn::LowerHalf(dih, bytes)));
            const auto high = hn::GatherOffset(dPairs, pairs, hn::PromoteTo(d64, hn::UpperHalf(dih, bytes)));
            corner[r] = hn::ConcatEven(d, hn::BitCast(d, high), hn::BitCast(d, low));
            corner[r + 4] = hn::ConcatOdd(d, hn::BitCast(d, high), hn::BitCast(d, low));
        }
        return sumInCornerOrder(corner, weights);
    }

    // tableIndex in lanes: clamped to [0, 1], times 1023 in double, cut.
    static HWY_INLINE hn::Vec<DI> tableIndices(hn::Vec<D> q)
    {
        const D d;
        const DI di;
        const DHalf dh;
        const DDouble dd;
        const DIHalf dih;
        auto c = hn::IfThenElseZero(hn::Gt(q, hn::Zero(d)), q);
        c = hn::IfThenElse(hn::Lt(c, hn::Set(d, 1.0f)), c, hn::Set(d, 1.0f));
        const auto scale = hn::Set(dd, 1023.0);
        const auto low = hn::DemoteTo(dih, hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dh, c)), scale));
        const auto high = hn::DemoteTo(dih, hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dh, c)), scale));
        return hn::Combine(di, high, low);
    }

    // One group of lanes: each lane's ray state, its march between steps.
    struct Group {
        FastRay<K> states[maxLanes];
        int index[maxLanes];
        HWY_ALIGN float px[maxLanes], py[maxLanes], pz[maxLanes], dx[maxLanes], dy[maxLanes], dz[maxLanes];
        HWY_ALIGN float left[maxLanes], spacing[maxLanes];
        HWY_ALIGN int32_t running[maxLanes], stepCount[maxLanes], skipCount[maxLanes];
        // Where each lane's next step reads; -1 for none.
        HWY_ALIGN int32_t nextBase[maxLanes];
        size_t busy = 0;
    };

    // The rays of one packet call, handed to the lanes in order.
    struct Source {
        const RayInputs& in;
        const RaySegment* rays;
        int count;
        int next;
        RayColor* colors;
        RayCounters& counters;
    };

    // Starts the next ray that has samples in lane j of g (rays without any
    // are finished at once, rays that may stall are cast alone); false when
    // no ray is left, and the lane then idles outside the grid.
    static bool load(Group& g, size_t j, Source& source)
    {
        const RayInputs& in = source.in;
        while (source.next < source.count) {
            const int i = source.next++;
            FastRay<K>& r = g.states[j];
            Walk::begin(r, in, source.rays[i]);
            if (Walk::live(r) && !r.march.mayStall) {
                g.index[j] = i;
                g.px[j] = r.march.sx;
                g.py[j] = r.march.sy;
                g.pz[j] = r.march.sz;
                g.dx[j] = r.march.dirX;
                g.dy[j] = r.march.dirY;
                g.dz[j] = r.march.dirZ;
                g.left[j] = r.march.remaining;
                g.spacing[j] = r.march.h;
                g.stepCount[j] = 0;
                g.skipCount[j] = 0;
                g.running[j] = -1;
                return true;
            }
            while (Walk::live(r))
                Walk::step(r, in);
            source.colors[i] = Walk::finish(r, in, source.counters);
        }
        g.px[j] = g.py[j] = g.pz[j] = -2.0f;
        g.dx[j] = g.dy[j] = g.dz[j] = 0.0f;
        g.left[j] = 0.0f;
        g.spacing[j] = in.stepSize;
        g.stepCount[j] = g.skipCount[j] = 0;
        g.running[j] = 0;
        g.nextBase[j] = -1;
        return false;
    }

    static void fill(Group& g, Source& source)
    {
        g.busy = 0;
        for (size_t j = 0; j < hn::Lanes(D()); ++j)
            g.busy += load(g, j, source) ? 1 : 0;
    }

    // One step of every busy lane of g; a lane whose ray ends finishes it
    // and takes the next ray. Then asks for the memory of the lanes' next
    // steps, which the other group's step gives time to arrive.
    static void step(Group& g, Source& source)
    {
        const RayInputs& in = source.in;
        const D d;
        const DI di;
        const size_t lanes = hn::Lanes(d);
        const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f);
        const auto oneI = hn::Set(di, 1), minusOne = hn::Set(di, -1);
        const auto width = hn::Set(di, in.width), height = hn::Set(di, in.height), depth = hn::Set(di, in.depth);
        const auto sliceSize = hn::Set(di, in.sliceSize);
        HWY_ALIGN int32_t brick[maxLanes], flags[maxLanes];
        HWY_ALIGN int32_t cell[6][maxLanes];
        HWY_ALIGN float weightLanes[8][maxLanes], valueLanes[maxLanes], magnitudeLanes[maxLanes];
        HWY_ALIGN float hLanes[maxLanes], leftLanes[maxLanes];
        HWY_ALIGN int32_t composite[maxLanes];

        auto vx = hn::Load(d, g.px), vy = hn::Load(d, g.py), vz = hn::Load(d, g.pz);
        auto rest = hn::Load(d, g.left), h = hn::Load(d, g.spacing);
        const auto started = hn::RebindMask(d, hn::Ne(hn::Load(di, g.running), hn::Zero(di)));
        auto live = started;
        // sampleCell and inside. A position that is not a number or lies
        // past the int range is outside, as int() makes it.
        const auto x0 = hn::ConvertTo(di, vx), y0 = hn::ConvertTo(di, vy), z0 = hn::ConvertTo(di, vz);
        const auto fx0 = hn::ConvertTo(d, x0), fy0 = hn::ConvertTo(d, y0), fz0 = hn::ConvertTo(d, z0);
        const auto x1 = hn::IfThenElse(hn::RebindMask(di, hn::Eq(vx, fx0)), x0, hn::Add(x0, oneI));
        const auto y1 = hn::IfThenElse(hn::RebindMask(di, hn::Eq(vy, fy0)), y0, hn::Add(y0, oneI));
        const auto z1 = hn::IfThenElse(hn::RebindMask(di, hn::Eq(vz, fz0)), z0, hn::Add(z0, oneI));
        const auto numbers = hn::And(hn::And(hn::Eq(vx, vx), hn::Eq(vy, vy)), hn::Eq(vz, vz));
        const auto below = hn::And(hn::And(hn::Lt(x1, width), hn::Lt(y1, height)), hn::Lt(z1, depth));
        const auto lowBelow = hn::And(hn::And(hn::Lt(x0, width), hn::Lt(y0, height)), hn::Lt(z0, depth));
        const auto above = hn::And(hn::And(hn::Gt(x0, minusOne), hn::Gt(y0, minusOne)), hn::Gt(z0, minusOne));
        const auto insideI =
            hn::And(hn::And(hn::And(below, lowBelow), above), hn::RebindMask(di, hn::And(numbers, live)));
        const auto inside = hn::RebindMask(d, insideI);
        auto hNew = h;
        auto empty = hn::FirstN(d, 0);
        if (!hn::AllFalse(d, inside)) {
            // brickAt, for the lanes inside.
            const auto brickIndex =
                hn::Add(hn::Add(hn::ShiftRight<3>(x0), hn::Mul(hn::Set(di, in.bricksX), hn::ShiftRight<3>(y0))),
                        hn::Mul(hn::Set(di, in.bricksXY), hn::ShiftRight<3>(z0)));
            hn::Store(hn::IfThenElse(insideI, brickIndex, minusOne), di, brick);
            for (size_t j = 0; j < lanes; ++j)
                flags[j] = brick[j] >= 0 && in.emptyBricks ? int32_t(in.emptyBricks[brick[j]]) : 0;
            const auto emptyI = hn::And(insideI, hn::Ne(hn::And(hn::Load(di, flags), oneI), hn::Zero(di)));
            empty = hn::RebindMask(d, emptyI);
            // With fixed steps a brick of zero opacity is crossed without
            // reading; with adaptive ones its magnitude sets the spacing.
            const auto read = hn::AndNot(empty, inside);
            if (K::adaptive || !hn::AllFalse(d, read)) {
                // trilinearWeights.
                const auto wx = hn::IfThenElseZero(hn::Gt(vx, zero), hn::Sub(vx, fx0));
                const auto wy = hn::IfThenElseZero(hn::Gt(vy, zero), hn::Sub(vy, fy0));
                const auto wz = hn::IfThenElseZero(hn::Gt(vz, zero), hn::Sub(vz, fz0));
                const auto qx = hn::Sub(one, wx), qy = hn::Sub(one, wy), qz = hn::Sub(one, wz);
                const auto qxqy = hn::Mul(qx, qy), qxpy = hn::Mul(qx, wy);
                const auto pxqy = hn::Mul(wx, qy), pxpy = hn::Mul(wx, wy);
                const hn::Vec<D> weights[8] = {hn::Mul(qxqy, qz), hn::Mul(qxqy, wz), hn::Mul(qxpy, qz),
                                               hn::Mul(qxpy, wz), hn::Mul(pxqy, qz), hn::Mul(pxqy, wz),
                                               hn::Mul(pxpy, qz), hn::Mul(pxpy, wz)};
                // The corners' indices; lanes outside read voxel 0.
                const auto base =
                    hn::IfThenElseZero(insideI, hn::Add(x0, hn::Mul(width, hn::Add(y0, hn::Mul(height, z0)))));
                const auto oX = hn::IfThenElseZero(insideI, hn::Sub(x1, x0));
                const auto oY = hn::IfThenElseZero(insideI, hn::Mul(hn::Sub(y1, y0), width));
                const auto oZ = hn::IfThenElseZero(insideI, hn::Mul(hn::Sub(z1, z0), sliceSize));
                const auto bX = hn::Add(base, oX);
                const hn::Vec<DI> corners[8] = {base,
                                                hn::Add(base, oZ),
                                                hn::Add(base, oY),
                                                hn::Add(hn::Add(base, oY), oZ),
                                                bX,
                                                hn::Add(bX, oZ),
                                                hn::Add(bX, oY),
                                                hn::Add(hn::Add(bX, oY), oZ)};
                // Pairs where every lane's cell is one voxel wide along x (lanes
            // outside read the pair at voxel 0), and the grid at least two.
            const bool paired = in.width > 1 && hn::AllTrue(di, hn::Or(hn::Ne(x1, x0), hn::Not(insideI)));
            const hn::Vec<DI> rows[4] = {corners[0], corners[1], corners[2], corners[3]};
            auto magnitude = paired ? pairedSum(in.magnitudes, rows, weights)
                                    : weightedSum(in.magnitudes, corners, weights);
                magnitude = hn::IfThenElse(hn::Gt(magnitude, one), one, magnitude);
                if (K::adaptive) {
                    // adaptiveSpacing.
                    const auto adapted = hn::Mul(
                        hn::Add(hn::Mul(hn::Sub(one, hn::Sqrt(magnitude)), hn::Set(d, 0.75f)), hn::Set(d, 0.25f)),
                        hn::Set(d, in.stepSize));
                    hNew = hn::IfThenElse(inside, adapted, h);
                }
                if (!hn::AllFalse(d, read)) {
                    const auto value =
                    paired ? pairedSum(in.values, rows, weights) : weightedSum(in.values, corners, weights);
                    const auto opacity = hn::Mul(hn::GatherIndex(d, in.opacityTable, tableIndices(value)),
                                                 hn::GatherIndex(d, in.gradientOpacityTable, tableIndices(magnitude)));
                    const auto composited = hn::And(read, hn::Ne(opacity, zero));
                    if (!hn::AllFalse(d, composited)) {
                        // The lanes whose sample counts, one at a time.
                        hn::Store(hn::VecFromMask(di, hn::RebindMask(di, composited)), di, composite);
                        hn::Store(value, d, valueLanes);
                        hn::Store(magnitude, d, magnitudeLanes);
                        hn::Store(hNew, d, hLanes);
                        hn::Store(rest, d, leftLanes);
                        hn::Store(x0, di, cell[0]);
                        hn::Store(y0, di, cell[1]);
                        hn::Store(z0, di, cell[2]);
                        hn::Store(x1, di, cell[3]);
                        hn::Store(y1, di, cell[4]);
                        hn::Store(z1, di, cell[5]);
                        for (int k = 0; k < 8; ++k)
                            hn::Store(weights[k], d, weightLanes[k]);
                        bool stopped = false;
                        for (size_t j = 0; j < lanes; ++j) {
                            if (!composite[j])
                                continue;
                            FastRay<K>& r = g.states[j];
                            const float w[8] = {weightLanes[0][j], weightLanes[1][j], weightLanes[2][j],
                                                weightLanes[3][j], weightLanes[4][j], weightLanes[5][j],
                                                weightLanes[6][j], weightLanes[7][j]};
                            const bool added = compositeSample<K>(in, hLanes[j], r.compositor, valueLanes[j],
                                                                  magnitudeLanes[j], cell[0][j], cell[1][j], cell[2][j],
                                                                  cell[3][j], cell[4][j], cell[5][j], w, r.gradients);
                            if constexpr (K::mode == renderModeAccumulate) {
                                r.march.remaining = leftLanes[j];
                                if (added && in.earlyStop && Walk::mayStop(r)) {
                                    r.stopped = true;
                                    stopped = true;
                                }
                            }
                        }
                        if (stopped) {
                            for (size_t j = 0; j < lanes; ++j)
                                composite[j] = composite[j] && g.states[j].stopped ? -1 : 0;
                            const auto stop = hn::Load(di, composite);
                            live = hn::AndNot(hn::RebindMask(d, hn::Ne(stop, hn::Zero(di))), live);
                        }
                    }
                }
            }
        }
        // The step's counts, then advanceMarch.
        auto steps = hn::Load(di, g.stepCount), skips = hn::Load(di, g.skipCount);
        hn::Store(hn::Add(steps, hn::IfThenElseZero(hn::RebindMask(di, started), oneI)), di, g.stepCount);
        hn::Store(hn::Add(skips, hn::IfThenElseZero(hn::RebindMask(di, empty), oneI)), di, g.skipCount);
        h = hNew;
        rest = hn::IfThenElse(live, hn::Sub(rest, h), rest);
        vx = hn::IfThenElse(live, hn::Add(vx, hn::Mul(hn::Load(d, g.dx), h)), vx);
        vy = hn::IfThenElse(live, hn::Add(vy, hn::Mul(hn::Load(d, g.dy), h)), vy);
        vz = hn::IfThenElse(live, hn::Add(vz, hn::Mul(hn::Load(d, g.dz), h)), vz);
        hn::Store(vx, d, g.px);
        hn::Store(vy, d, g.py);
        hn::Store(vz, d, g.pz);
        hn::Store(rest, d, g.left);
        hn::Store(h, d, g.spacing);
        live = hn::And(live, hn::Gt(rest, zero));
        if (!hn::AllTrue(d, hn::Eq(hn::VecFromMask(d, live), hn::VecFromMask(d, started)))) {
            // Finish the lanes whose ray ended and give them the next rays.
            HWY_ALIGN int32_t goingOn[maxLanes];
            hn::Store(hn::VecFromMask(di, hn::RebindMask(di, live)), di, goingOn);
            for (size_t j = 0; j < lanes; ++j) {
                if (!g.running[j] || goingOn[j])
                    continue;
                FastRay<K>& r = g.states[j];
                r.steps += (unsigned long long)g.stepCount[j];
                r.skipped += (unsigned long long)g.skipCount[j];
                source.colors[g.index[j]] = Walk::finish(r, in, source.counters);
                if (!load(g, j, source))
                    --g.busy;
            }
            vx = hn::Load(d, g.px);
            vy = hn::Load(d, g.py);
            vz = hn::Load(d, g.pz);
        }
        // The next step's rows (for lanes inside the grid).
        const auto nx = hn::ConvertTo(di, vx), ny = hn::ConvertTo(di, vy), nz = hn::ConvertTo(di, vz);
        const auto nextInside = hn::And(hn::And(hn::And(hn::Gt(nx, minusOne), hn::Gt(ny, minusOne)),
                                                hn::And(hn::Gt(nz, minusOne), hn::Lt(nx, width))),
                                        hn::And(hn::Lt(ny, height), hn::Lt(nz, depth)));
        hn::Store(hn::IfThenElse(nextInside, hn::Add(nx, hn::Mul(width, hn::Add(ny, hn::Mul(height, nz)))), minusOne),
                  di, g.nextBase);
        const ptrdiff_t rowY = in.width, rowZ = in.sliceSize;
        for (size_t j = 0; j < lanes; ++j) {
            const ptrdiff_t b = g.nextBase[j];
            if (b < 0)
                continue;
            const float* m = in.magnitudes + b;
            __builtin_prefetch(m);
            __builtin_prefetch(m + rowY);
            __builtin_prefetch(m + rowZ);
            __builtin_prefetch(m + rowY + rowZ);
        }
    }

    static void castPacket(const RayFrame& frame, const RaySegment* rays, int count, RayColor* colors,
                           RayCounters& counters)
    {
        const RayInputs in(frame, true);
        Source source{in, rays, count, 0, colors, counters};
        // Two groups take turns, so each group's memory waits overlap the
        // other's work (measured: two groups of 8 lanes took about 8 % less
        // time than one, four no less than two).
        const int groupCount = 2;
        Group groups[groupCount];
        for (int k = 0; k < groupCount; ++k)
            fill(groups[k], source);
        for (;;) {
            bool any = false;
            for (int k = 0; k < groupCount; ++k) {
                if (groups[k].busy > 0) {
                    step(groups[k], source);
                    any = true;
                }
            }
            if (!any)
                break;
        }
    }
};
#endif

template <class K>
FastCasters FastWalk<K>::entry()
{
#if HWY_TARGET != HWY_SCALAR
    if constexpr (K::trilinear)
        return FastCasters{&castOne, &LaneWalk<K>::castPacket};
#endif
    return FastCasters{&castOne, &castPacket};
}

} // namespace

FastCasters fastCastersFor(const RayOptions& options) { return dispatchRayOptions<FastWalk, FastCasters>(options); }

void cellGradientVectorsHere(const RayVolume& volume, int x0, int y0, int z0, int x1, int y1, int z1,
                             float gradient[3][8])
{
    cellGradientVectors(volume, x0, y0, z0, x1, y1, z1, gradient);
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
HWY_EXPORT(fastCastersFor);
HWY_EXPORT(cellGradientVectorsHere);

RayCastFunction selectFastRayCaster(const RayOptions& options)
{
    return HWY_DYNAMIC_DISPATCH(fastCastersFor)(options).one;
}

RayPacketFunction selectFastPacketCaster(const RayOptions& options)
{
    return HWY_DYNAMIC_DISPATCH(fastCastersFor)(options).packet;
}

void computeCellGradientVectors(const RayVolume& volume, int x0, int y0, int z0, int x1, int y1, int z1,
                                float gradient[3][8])
{
    HWY_DYNAMIC_DISPATCH(cellGradientVectorsHere)(volume, x0, y0, z0, x1, y1, z1, gradient);
}
#endif
