// The fast walk is compiled once per instruction set (SSE4, AVX2, AVX-512
// and a portable fallback, through Highway's foreach_target) and the best
// one the processor has is chosen once per frame: the kernel's scalar
// arithmetic gives the same bits on each (the build turns off fused
// multiply-add contraction), and the lanes of rays and the corner
// gradients use the widest vectors there.
//
// Sections:
//   shared (compiled once): laterColorBound, the bound of early stop;
//     FastCasters, the two entries of an option set
//   per instruction set:
//     FastRay   one ray of the fast walk between two steps
//     FastWalk  one ray at a time: begin, live, prefetch, step (runs of
//               steps that read nothing, then the kernel's sampleStep),
//               mayStop, finish, castOne, castPacket (rays interleaved)
//     LaneWalkOf  trilinear rays side by side in vector lanes, by the lane
//               forms of render/SampleRules.h: Group and Source, load and
//               fill, emptyBrickLanes, compositeLanes, readLanes,
//               finishEndedLanes, prefetchNextRows, step, castPacket;
//               castLanes, the one for the frame's fetch
//     entry     which walk an option set takes
//   dispatch (compiled once): selectFastRayCaster, selectFastPacketCaster,
//     computeCellGradientVectors
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/FastCast.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep

#include "hwy/highway.h"

#ifndef LUMORA_RENDER_FAST_CAST_SHARED
#define LUMORA_RENDER_FAST_CAST_SHARED

#include "render/FastCast.h"

#include <math.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "render/CellGradients.h"
#include "render/RayKernel.h"
#include "render/Shading.h"
#include "volume/BrickGrid.h"

namespace fast_cast {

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
#define LUMORA_SAMPLE_RULE_LANES
#include "render/SampleRules.h"
#undef LUMORA_SAMPLE_RULE_LANES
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
        const ptrdiff_t w = in.width, h = in.height;
        const ptrdiff_t rows[4] = {w * (y0 + h * z0), w * (y0 + h * z1), w * (y1 + h * z0), w * (y1 + h * z1)};
        const int rowCount = K::trilinear ? 4 : 1;
        if (in.bricked) {
            const float* m = in.bricked + magnitudeBrickedIndex(x0, y0, z0, in.magnitudeBricksX, in.magnitudeBricksXY);
            __builtin_prefetch(m);
            if (K::trilinear) {
                __builtin_prefetch(m + 16);
                __builtin_prefetch(m + 256);
                __builtin_prefetch(m + 272);
            }
        }
        for (int row = 0; row < rowCount; ++row) {
            if (!in.bricked)
                __builtin_prefetch(in.magnitudes + rows[row] + x0);
            if (!empty && in.samples)
                __builtin_prefetch(in.samples + rows[row] + x0);
            else if (!empty)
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
            if (composited && in.earlyStop && mayStop(r, in)) {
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
    // can be negative), which the caller checks. A frame while moving stops
    // at in.stopOpacity too.
    static bool mayStop(const FastRay<K>& r, const RayInputs& in)
    {
        const float accumulated = r.compositor.accumulatedOpacity;
        if (accumulated >= 1.0f || accumulated >= in.stopOpacity)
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
// count (mayStall) march alone. Plain: the frame reads floats in index
// order only (a volume whose floats are made in full), so the fetch's
// choices of samples and bricks are compiled out of its steps.
template <class K, bool Plain>
struct LaneWalkOf {
    // 16 lanes on AVX-512, 8 on AVX2, 4 on SSE4.
    typedef hn::CappedTag<float, 16> D;
    typedef hn::RebindToSigned<D> DI;
    static const uint16_t* samplesOf(const RayInputs& in) { return Plain ? nullptr : in.samples; }
    static const float* brickedOf(const RayInputs& in) { return Plain ? nullptr : in.bricked; }
    static constexpr size_t maxLanes = hn::MaxLanes(D());
    typedef FastWalk<K> Walk;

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

    // The lanes inside whose cell's brick has zero opacity throughout
    // (rule 3 of render/SampleRules.h and the frame's brick flags).
    static HWY_INLINE hn::Mask<DI> emptyBrickLanes(const RayInputs& in, const LaneCells<D>& cells,
                                                   hn::Mask<DI> insideI)
    {
        const DI di;
        HWY_ALIGN int32_t brick[maxLanes], flags[maxLanes];
        const auto brickIndex = laneBrickIndices(di, cells.x0, cells.y0, cells.z0, in.bricksX, in.bricksXY);
        hn::Store(hn::IfThenElse(insideI, brickIndex, hn::Set(di, -1)), di, brick);
        for (size_t j = 0; j < hn::Lanes(di); ++j)
            flags[j] = brick[j] >= 0 && in.emptyBricks ? int32_t(in.emptyBricks[brick[j]]) : 0;
        return hn::And(insideI, hn::Ne(hn::And(hn::Load(di, flags), hn::Set(di, 1)), hn::Zero(di)));
    }

    // The lanes of composited whose sample has an opacity other than 0, one
    // at a time through the kernel's compositeSample; with early stop a
    // lane whose ray may stop is marked stopped. The lanes that stopped.
    static HWY_INLINE hn::Mask<D> compositeLanes(Group& g, const RayInputs& in, hn::Mask<D> composited,
                                                   hn::Vec<D> value, hn::Vec<D> magnitude, hn::Vec<D> h,
                                                   hn::Vec<D> rest, const LaneCells<D>& cells,
                                                   const hn::Vec<D>* weights)
    {
        const D d;
        const DI di;
        HWY_ALIGN int32_t cell[6][maxLanes], composite[maxLanes];
        HWY_ALIGN float weightLanes[8][maxLanes], valueLanes[maxLanes], magnitudeLanes[maxLanes];
        HWY_ALIGN float hLanes[maxLanes], leftLanes[maxLanes];
        hn::Store(hn::VecFromMask(di, hn::RebindMask(di, composited)), di, composite);
        hn::Store(value, d, valueLanes);
        hn::Store(magnitude, d, magnitudeLanes);
        hn::Store(h, d, hLanes);
        hn::Store(rest, d, leftLanes);
        hn::Store(cells.x0, di, cell[0]);
        hn::Store(cells.y0, di, cell[1]);
        hn::Store(cells.z0, di, cell[2]);
        hn::Store(cells.x1, di, cell[3]);
        hn::Store(cells.y1, di, cell[4]);
        hn::Store(cells.z1, di, cell[5]);
        for (int k = 0; k < 8; ++k)
            hn::Store(weights[k], d, weightLanes[k]);
        bool stopped = false;
        for (size_t j = 0; j < hn::Lanes(d); ++j) {
            if (!composite[j])
                continue;
            FastRay<K>& r = g.states[j];
            const float w[8] = {weightLanes[0][j], weightLanes[1][j], weightLanes[2][j], weightLanes[3][j],
                                weightLanes[4][j], weightLanes[5][j], weightLanes[6][j], weightLanes[7][j]};
            const bool added = compositeSample<K>(in, hLanes[j], r.compositor, valueLanes[j], magnitudeLanes[j],
                                                  cell[0][j], cell[1][j], cell[2][j], cell[3][j], cell[4][j],
                                                  cell[5][j], w, r.gradients);
            if constexpr (K::mode == renderModeAccumulate) {
                r.march.remaining = leftLanes[j];
                if (added && in.earlyStop && Walk::mayStop(r, in)) {
                    r.stopped = true;
                    stopped = true;
                }
            }
        }
        if (!stopped)
            return hn::FirstN(d, 0);
        for (size_t j = 0; j < hn::Lanes(d); ++j)
            composite[j] = composite[j] && g.states[j].stopped ? -1 : 0;
        return hn::RebindMask(d, hn::Ne(hn::Load(di, composite), hn::Zero(di)));
    }

    // The lanes' values (rule 6 of render/SampleRules.h) from the floats or
    // from the samples; a grid of one voxel, too small for the samples'
    // words, has its one float read.
    template <bool Float>
    static HWY_INLINE hn::Vec<D> valueLanes(const RayInputs& in, bool paired, const hn::Vec<DI>* corners,
                                            const hn::Vec<D>* weights)
    {
        const D d;
        const uint16_t* samples = samplesOf(in);
        if (samples && paired)
            return laneCornerSumOfSamplePairs<Float>(d, samples, in.sampleValues, corners, weights);
        if (samples && in.sliceSize * in.depth >= 2)
            return laneCornerSumOfSamplesAt<Float>(d, samples, in.sampleValues, in.sliceSize * in.depth - 2, corners,
                                            weights);
        if (samples) {
            const float value = in.sampleValues[samples[0]];
            return laneCornerSumAt<Float>(d, &value, corners, weights);
        }
        return paired ? laneCornerSumOfPairs<Float>(d, in.values, corners, weights)
                      : laneCornerSumAt<Float>(d, in.values, corners, weights);
    }

    // The reading part of a step for the lanes inside the grid: the
    // magnitude and the adaptive spacing it sets (in h), and for the lanes
    // that read, the value, the classification and the compositing. The
    // lanes whose ray stopped early leave live. Float: the corner sums in
    // float (RayInputs::floatSums).
    template <bool Float>
    static HWY_INLINE void readLanes(Group& g, const RayInputs& in, const LaneCells<D>& cells, hn::Mask<DI> insideI,
                                     hn::Mask<D> read, hn::Vec<D> vx, hn::Vec<D> vy, hn::Vec<D> vz,
                                     hn::Vec<D> rest, hn::Vec<D>& h, hn::Mask<D>& live)
    {
        const D d;
        const DI di;
        const auto inside = hn::RebindMask(d, insideI);
        hn::Vec<D> weights[8];
        laneTrilinearWeights(d, cells, vx, vy, vz, weights);
        hn::Vec<DI> corners[8];
        laneCellCorners(d, cells, insideI, in.width, in.height, in.sliceSize, corners);
        // Pairs where every lane's cell is one voxel wide along x (lanes
        // outside read the pair at voxel 0), and the grid at least two.
        const bool paired =
            in.width > 1 && hn::AllTrue(di, hn::Or(hn::Ne(cells.x1, cells.x0), hn::Not(insideI)));
        hn::Vec<D> magnitude;
        if (const float* bricked = brickedOf(in)) {
            hn::Vec<DI> brickCorners[8];
            laneBrickedCellCorners(d, cells, insideI, in.magnitudeBricksX, in.magnitudeBricksXY, brickCorners);
            magnitude = paired ? laneCornerSumOfPairs<Float>(d, bricked, brickCorners, weights)
                               : laneCornerSumAt<Float>(d, bricked, brickCorners, weights);
        } else {
            magnitude = paired ? laneCornerSumOfPairs<Float>(d, in.magnitudes, corners, weights)
                               : laneCornerSumAt<Float>(d, in.magnitudes, corners, weights);
        }
        magnitude = laneClampMagnitude(d, magnitude);
        if (K::adaptive)
            h = hn::IfThenElse(inside, laneAdaptiveSpacing(d, magnitude, in.stepSize), h);
        if (hn::AllFalse(d, read))
            return;
        const auto value = valueLanes<Float>(in, paired, corners, weights);
        auto opacity = hn::GatherIndex(d, in.opacityTable, laneTableIndices(d, value));
        // A lit sample with smooth surfaces takes its gradient opacity from
        // its normal (compositeSample), so only the value's can rule it out.
        if (!(K::preshading && K::lighting && in.fieldNormal))
            opacity = hn::Mul(opacity, hn::GatherIndex(d, in.gradientOpacityTable, laneTableIndices(d, magnitude)));
        const auto composited = hn::And(read, hn::Ne(opacity, hn::Zero(d)));
        if (hn::AllFalse(d, composited))
            return;
        const auto stopped = compositeLanes(g, in, composited, value, magnitude, h, rest, cells, weights);
        live = hn::AndNot(stopped, live);
    }

    // Finishes the lanes of g whose ray ended (running but no longer live)
    // and gives them the next rays.
    static HWY_INLINE void finishEndedLanes(Group& g, Source& source, hn::Mask<D> live)
    {
        const DI di;
        HWY_ALIGN int32_t goingOn[maxLanes];
        hn::Store(hn::VecFromMask(di, hn::RebindMask(di, live)), di, goingOn);
        for (size_t j = 0; j < hn::Lanes(di); ++j) {
            if (!g.running[j] || goingOn[j])
                continue;
            FastRay<K>& r = g.states[j];
            r.steps += (unsigned long long)g.stepCount[j];
            r.skipped += (unsigned long long)g.skipCount[j];
            source.colors[g.index[j]] = Walk::finish(r, source.in, source.counters);
            if (!load(g, j, source))
                --g.busy;
        }
    }

    // Asks for the magnitudes' rows of each lane's next step (for lanes
    // inside the grid), which the other group's step gives time to arrive.
    static HWY_INLINE void prefetchNextRows(Group& g, const RayInputs& in, hn::Vec<D> vx, hn::Vec<D> vy,
                                            hn::Vec<D> vz)
    {
        const DI di;
        const auto minusOne = hn::Set(di, -1);
        const auto width = hn::Set(di, in.width), height = hn::Set(di, in.height), depth = hn::Set(di, in.depth);
        const auto nx = hn::ConvertTo(di, vx), ny = hn::ConvertTo(di, vy), nz = hn::ConvertTo(di, vz);
        const auto nextInside = hn::And(hn::And(hn::And(hn::Gt(nx, minusOne), hn::Gt(ny, minusOne)),
                                                hn::And(hn::Gt(nz, minusOne), hn::Lt(nx, width))),
                                        hn::And(hn::Lt(ny, height), hn::Lt(nz, depth)));
        if (const float* bricked = brickedOf(in)) {
            // The bricks' place of the lower corner: its rows are 16 and
            // 256 floats on.
            HWY_ALIGN int32_t xs[maxLanes], ys[maxLanes], zs[maxLanes], ins[maxLanes];
            hn::Store(nx, di, xs);
            hn::Store(ny, di, ys);
            hn::Store(nz, di, zs);
            hn::Store(hn::VecFromMask(di, nextInside), di, ins);
            for (size_t j = 0; j < hn::Lanes(di); ++j) {
                if (!ins[j])
                    continue;
                const float* m =
                    bricked + magnitudeBrickedIndex(xs[j], ys[j], zs[j], in.magnitudeBricksX, in.magnitudeBricksXY);
                __builtin_prefetch(m);
                __builtin_prefetch(m + 16);
                __builtin_prefetch(m + 256);
                __builtin_prefetch(m + 272);
            }
            return;
        }
        hn::Store(hn::IfThenElse(nextInside, hn::Add(nx, hn::Mul(width, hn::Add(ny, hn::Mul(height, nz)))), minusOne),
                  di, g.nextBase);
        const ptrdiff_t rowY = in.width, rowZ = in.sliceSize;
        for (size_t j = 0; j < hn::Lanes(di); ++j) {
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

    // One step of every busy lane of g; a lane whose ray ends finishes it
    // and takes the next ray. Then asks for the memory of the lanes' next
    // steps.
    static void step(Group& g, Source& source)
    {
        const RayInputs& in = source.in;
        const D d;
        const DI di;
        const auto oneI = hn::Set(di, 1);

        auto vx = hn::Load(d, g.px), vy = hn::Load(d, g.py), vz = hn::Load(d, g.pz);
        auto rest = hn::Load(d, g.left), h = hn::Load(d, g.spacing);
        const auto started = hn::RebindMask(d, hn::Ne(hn::Load(di, g.running), hn::Zero(di)));
        auto live = started;
        // Rules 1 and 2 of render/SampleRules.h.
        const LaneCells<D> cells = laneSampleCells(d, vx, vy, vz);
        const auto insideI = hn::And(laneCellsInside(d, cells, vx, vy, vz, in.width, in.height, in.depth),
                                     hn::RebindMask(di, live));
        const auto inside = hn::RebindMask(d, insideI);
        auto empty = hn::FirstN(d, 0);
        if (!hn::AllFalse(d, inside)) {
            empty = hn::RebindMask(d, emptyBrickLanes(in, cells, insideI));
            // With fixed steps a brick of zero opacity is crossed without
            // reading; with adaptive ones its magnitude sets the spacing.
            const auto read = hn::AndNot(empty, inside);
            if (K::adaptive || !hn::AllFalse(d, read))
            {
                if (in.floatSums)
                    readLanes<true>(g, in, cells, insideI, read, vx, vy, vz, rest, h, live);
                else
                    readLanes<false>(g, in, cells, insideI, read, vx, vy, vz, rest, h, live);
            }
        }
        // The step's counts, then advanceMarch.
        auto steps = hn::Load(di, g.stepCount), skips = hn::Load(di, g.skipCount);
        hn::Store(hn::Add(steps, hn::IfThenElseZero(hn::RebindMask(di, started), oneI)), di, g.stepCount);
        hn::Store(hn::Add(skips, hn::IfThenElseZero(hn::RebindMask(di, empty), oneI)), di, g.skipCount);
        rest = hn::IfThenElse(live, hn::Sub(rest, h), rest);
        vx = hn::IfThenElse(live, hn::Add(vx, hn::Mul(hn::Load(d, g.dx), h)), vx);
        vy = hn::IfThenElse(live, hn::Add(vy, hn::Mul(hn::Load(d, g.dy), h)), vy);
        vz = hn::IfThenElse(live, hn::Add(vz, hn::Mul(hn::Load(d, g.dz), h)), vz);
        hn::Store(vx, d, g.px);
        hn::Store(vy, d, g.py);
        hn::Store(vz, d, g.pz);
        hn::Store(rest, d, g.left);
        hn::Store(h, d, g.spacing);
        live = hn::And(live, hn::Gt(rest, hn::Zero(d)));
        if (!hn::AllTrue(d, hn::Eq(hn::VecFromMask(d, live), hn::VecFromMask(d, started)))) {
            finishEndedLanes(g, source, live);
            vx = hn::Load(d, g.px);
            vy = hn::Load(d, g.py);
            vz = hn::Load(d, g.pz);
        }
        prefetchNextRows(g, in, vx, vy, vz);
    }

    static void castPacket(const RayFrame& frame, const RaySegment* rays, int count, RayColor* colors,
                           RayCounters& counters)
    {
        // The lanes hold voxel indices in 32 bits; a grid past that is cast
        // a ray at a time, by the same steps, so to the same bytes.
        const RayVolume& v = frame.volume;
        if (int64_t(v.width) * v.height * v.depth > int64_t(INT32_MAX) ||
            (v.brickedMagnitudes && magnitudeBrickedLength(v.width, v.height, v.depth) > size_t(INT32_MAX))) {
            Walk::castPacket(frame, rays, count, colors, counters);
            return;
        }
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

// A packet's rays in lanes, by the walk for the frame's fetch.
template <class K>
void castLanes(const RayFrame& frame, const RaySegment* rays, int count, RayColor* colors, RayCounters& counters)
{
    if (!frame.volume.samples && !frame.volume.brickedMagnitudes)
        LaneWalkOf<K, true>::castPacket(frame, rays, count, colors, counters);
    else
        LaneWalkOf<K, false>::castPacket(frame, rays, count, colors, counters);
}
#endif

template <class K>
FastCasters FastWalk<K>::entry()
{
#if HWY_TARGET != HWY_SCALAR
    if constexpr (K::trilinear)
        return FastCasters{&castOne, &castLanes<K>};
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
