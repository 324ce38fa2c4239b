// The fast walk is compiled once per instruction set (SSE4, AVX2 and a
// portable fallback, through Highway's foreach_target) and the best one the
// processor has is chosen once per frame: the kernel's scalar arithmetic
// gives the same bits on each (the build turns off fused multiply-add
// contraction), and the corner gradients use the widest vectors there.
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
        if constexpr (K::mode == 3) {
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

    static FastCasters entry() { return FastCasters{&castOne, &castPacket}; }
};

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
