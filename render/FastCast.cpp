#include "render/FastCast.h"

#include <math.h>

#include <cstddef>

#include "render/SampleCell.h"
#include "render/Shading.h"
#include "volume/BrickGrid.h"

namespace {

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

// What every ray of a frame shares.
struct MarchContext {
    const RayFrame& frame;
    // Voxel i's value at values[i << shift], its magnitude at
    // magnitudes[i << shift]: the frame's two arrays (shift 0), or its
    // interleaved pairs (shift 1), where one cache line serves both.
    const float* values;
    const float* magnitudes;
    int shift;
    int width, height, depth, sliceSize;
    const float* opacityTable;
    const float* colorTable;
    const float* gradientOpacityTable;
    float stepSize, ambientTerm;
    const unsigned char* emptyBricks;
    int bricksX, bricksXY;
    const float* gradientVectors;
    bool earlyStop;

    explicit MarchContext(const RayFrame& f)
        : frame(f), values(f.voxelPairs ? f.voxelPairs : f.volume.values),
          magnitudes(f.voxelPairs ? f.voxelPairs + 1 : f.volume.gradientMagnitudes), shift(f.voxelPairs ? 1 : 0),
          width(f.volume.width),
          height(f.volume.height), depth(f.volume.depth), sliceSize(f.volume.width * f.volume.height),
          opacityTable(f.tables.opacity), colorTable(f.tables.color), gradientOpacityTable(f.tables.gradientOpacity),
          stepSize(f.options.stepSize), ambientTerm(f.options.ambientTerm), emptyBricks(f.emptyBricks),
          bricksX(f.bricksX), bricksXY(f.bricksX * f.bricksY), gradientVectors(f.gradientVectors),
          earlyStop(f.tablesInUnitRange)
    {
    }
};

// One ray between two steps of its march.
struct RayState {
    float sx, sy, sz;
    float dirX, dirY, dirZ;
    float remaining;
    float h;
    float smallestStep;
    bool mayStall;
    bool stalled;
    bool stopped;
    double wideRemaining;
    float accumulatedOpacity;
    float maximum;
    float scalar;
    int sampleCount;
    float sumColor[3];
    double avgSumColor[3];
    int resultColor[3];
    unsigned long long steps;
    unsigned long long skipped;
};

template <int Mode, bool Trilinear, bool Preshading, bool Lighting, bool Adaptive>
struct FastMarch {
    // The reference march's start, term for term.
    static void begin(RayState& s, const MarchContext& c, const RaySegment& ray)
    {
        const float stepSize = c.stepSize;
        const float dx = ray.deltaX;
        const float dy = ray.deltaY;
        const float dz = ray.deltaZ;
        const float length = sqrtf(dx * dx + dy * dy + dz * dz);
        s.h = stepSize;
        s.remaining = 0.0f;
        s.dirX = s.dirY = s.dirZ = 0.0f;
        if (length > 0.0f && stepSize > 0.0f) {
            s.remaining = length / stepSize;
            const float toStep = stepSize / length;
            s.dirX = dx * toStep;
            s.dirY = dy * toStep;
            s.dirZ = dz * toStep;
        }
        s.sx = ray.startX;
        s.sy = ray.startY;
        s.sz = ray.startZ;
        if (ray.firstOffset != 0.0f) {
            const float advance = ray.firstOffset * s.h;
            s.sx += s.dirX * advance;
            s.sy += s.dirY * advance;
            s.sz += s.dirZ * advance;
            s.remaining -= advance;
        }
        s.smallestStep = Adaptive ? 0.25f * stepSize : stepSize;
        s.mayStall = s.remaining > s.smallestStep * 4194304.0f;
        s.stalled = false;
        s.stopped = false;
        s.wideRemaining = 0.0;
        s.accumulatedOpacity = 0.0f;
        s.maximum = 0.0f;
        s.scalar = 0.0f;
        s.sampleCount = 0;
        for (int k = 0; k < 3; ++k) {
            s.sumColor[k] = 0.0f;
            s.avgSumColor[k] = 0.0;
            s.resultColor[k] = 0;
        }
        s.steps = 0;
        s.skipped = 0;
    }

    static bool live(const RayState& s) { return s.remaining > 0.0f && !s.stopped; }

    static bool inside(const MarchContext& c, int x0, int y0, int z0, int x1, int y1, int z1)
    {
        return x1 < c.width && y1 < c.height && z1 < c.depth && x0 >= 0 && y0 >= 0 && z0 >= 0;
    }

    // The brick flags of the cell's brick (see RayFrame::emptyBricks): bit 0
    // empty, bit 1 empty with every gradient magnitude exactly 0.
    static unsigned brickAt(const MarchContext& c, int x0, int y0, int z0)
    {
        return c.emptyBricks ? c.emptyBricks[(x0 >> 3) + c.bricksX * (y0 >> 3) + c.bricksXY * (z0 >> 3)] : 0u;
    }

    static bool emptyAt(const MarchContext& c, int x0, int y0, int z0) { return (brickAt(c, x0, y0, z0) & 1u) != 0; }

    // A step that reads nothing: with fixed steps any empty brick; with
    // adaptive ones an empty brick whose magnitudes are all exactly 0, where
    // the trilinear (or nearest) magnitude is exactly 0 (finite weights of
    // at least 0 times zeros, summed from 0.0) and the step it sets,
    // ((1 - sqrtf(0)) * 0.75f + 0.25f) * stepSize, is exactly stepSize.
    static bool passesWithoutReading(unsigned brick) { return (brick & (Adaptive ? 2u : 1u)) != 0; }

    // Asks for the memory that the next step reads; changes nothing.
    static void prefetch(const RayState& s, const MarchContext& c)
    {
        int x0, y0, z0, x1, y1, z1;
        sampleCell<Trilinear>(s.sx, s.sy, s.sz, x0, y0, z0, x1, y1, z1);
        if (!inside(c, x0, y0, z0, x1, y1, z1))
            return;
        const unsigned brick = brickAt(c, x0, y0, z0);
        if (passesWithoutReading(brick))
            return;
        const bool empty = (brick & 1u) != 0;
        const int rows[4] = {c.width * (y0 + c.height * z0), c.width * (y0 + c.height * z1),
                             c.width * (y1 + c.height * z0), c.width * (y1 + c.height * z1)};
        const int rowCount = Trilinear ? 4 : 1;
        for (int r = 0; r < rowCount; ++r) {
            __builtin_prefetch(c.magnitudes + ((rows[r] + x0) << c.shift));
            if (!empty) {
                if (c.shift == 0)
                    __builtin_prefetch(c.values + rows[r] + x0);
                if (Lighting && c.gradientVectors) {
                    __builtin_prefetch(c.gradientVectors + 3 * (rows[r] + x0));
                    __builtin_prefetch(c.gradientVectors + 3 * (rows[r] + x1) + 2);
                }
            }
        }
    }

    // One step of the march: the reference loop's body, plus the skips. A
    // step that has nothing to read (outside the grid, or with fixed steps
    // in an empty brick) runs on to the next step at once, so a run of them
    // costs little more than the float additions of the position; the run
    // keeps its position and counts in locals (registers).
    static void step(RayState& s, const MarchContext& c)
    {
        float sx = s.sx, sy = s.sy, sz = s.sz, remaining = s.remaining;
        float h = s.h;
        unsigned long long steps = s.steps, skipped = s.skipped;
        int x0, y0, z0, x1, y1, z1;
        bool reads = false;
        for (;;) {
            ++steps;
            sampleCell<Trilinear>(sx, sy, sz, x0, y0, z0, x1, y1, z1);
            const bool in = inside(c, x0, y0, z0, x1, y1, z1);
            const bool passes = in && passesWithoutReading(brickAt(c, x0, y0, z0));
            if (in && !passes) {
                reads = true;
                break;
            }
            if (passes) {
                ++skipped;
                if (Adaptive)
                    h = c.stepSize;
            }
            advance(s, remaining, sx, sy, sz, h);
            if (!(remaining > 0.0f))
                break;
        }
        s.h = h;
        s.sx = sx;
        s.sy = sy;
        s.sz = sz;
        s.remaining = remaining;
        s.steps = steps;
        s.skipped = skipped;
        if (reads) {
            sample(s, c, x0, y0, z0, x1, y1, z1);
            if (!s.stopped)
                advance(s, s.remaining, s.sx, s.sy, s.sz, s.h);
        }
    }

    // The reference loop's advance: the remaining length (counted on in
    // double once the float count stops moving) and the position.
    __attribute__((always_inline)) static void advance(RayState& s, float& remaining, float& sx, float& sy, float& sz, float h)
    {
        float next = remaining - h;
        if (s.mayStall && next == remaining && h > 0.0f) {
            if (!s.stalled) {
                s.stalled = true;
                s.wideRemaining = double(remaining);
            }
            s.wideRemaining -= double(h);
            next = s.wideRemaining > 0.0 ? remaining : 0.0f;
        }
        remaining = next;
        sx += s.dirX * h;
        sy += s.dirY * h;
        sz += s.dirZ * h;
    }

    __attribute__((always_inline)) static void sample(RayState& s, const MarchContext& c, int x0, int y0, int z0, int x1,
                                                      int y1, int z1)
    {
        // A brick whose whole value range has opacity 0: the sample would be
        // neither shaded, compared nor counted. With fixed steps step() does
        // not come here; with adaptive ones only the magnitude is used, for
        // the step it sets (the trilinear value is summed too, see below).
        const bool empty = Adaptive && emptyAt(c, x0, y0, z0);
        if (empty)
            ++s.skipped;
        float value = 0.0f, magnitude;
        float weights[8];
        int corners[8]; // offsets from cornerBase
        int cornerBase = 0;
        if (Trilinear) {
            trilinearWeights(s.sx, s.sy, s.sz, x0, y0, z0, weights);
            // Corner k at base + offset k, the same integers as the
            // reference's x + width * (y + height * z) of each corner; the
            // arrays are read through the scaled offsets (pairs: shift 1).
            const int base = x0 + c.width * (y0 + c.height * z0);
            const int oX = x1 - x0, oY = (y1 - y0) * c.width, oZ = (z1 - z0) * c.sliceSize;
            corners[0] = 0;
            corners[1] = oZ;
            corners[2] = oY;
            corners[3] = oY + oZ;
            corners[4] = oX;
            corners[5] = oX + oZ;
            corners[6] = oX + oY;
            corners[7] = oX + oY + oZ;
            cornerBase = base;
            const int sX = oX << c.shift, sY = oY << c.shift, sZ = oZ << c.shift;
            const int scaled[8] = {0, sZ, sY, sY + sZ, sX, sX + sZ, sX + sY, sX + sY + sZ};
            const float* m = c.magnitudes + (ptrdiff_t(base) << c.shift);
            const float* v = c.values + (ptrdiff_t(base) << c.shift);
            double valueSum = 0.0, magnitudeSum = 0.0;
            // The value too in an empty brick (where it is not used): it
            // shares the magnitude's cache lines, and one path for every
            // sample spares the processor a branch it cannot predict.
            for (int k = 0; k < 8; ++k) {
                valueSum += double(weights[k]) * double(v[scaled[k]]);
                magnitudeSum += double(weights[k]) * double(m[scaled[k]]);
            }
            value = float(valueSum);
            magnitude = float(magnitudeSum);
        } else {
            const int i = x0 + c.width * y0 + c.sliceSize * z0;
            if (!empty)
                value = c.values[i << c.shift];
            magnitude = c.magnitudes[i << c.shift];
        }
        if (magnitude > 1.0f)
            magnitude = 1.0f;
        if (Adaptive)
            s.h = ((1.0f - sqrtf(magnitude)) * 0.75f + 0.25f) * c.stepSize;
        if (empty)
            return;

        const float opacity = c.opacityTable[tableIndex(value)] * c.gradientOpacityTable[tableIndex(magnitude)];
        if (opacity == 0.0f)
            return;
        int actColor[3] = {0, 0, 0};
        if (Preshading) {
            float shade = 1.0f;
            if (Lighting) {
                float normal[3] = {0.0f, 0.0f, 0.0f};
                if (Trilinear) {
                    if (c.gradientVectors) {
                        const float* vectors = c.gradientVectors + 3 * ptrdiff_t(cornerBase);
                        for (int k = 0; k < 8; ++k) {
                            const float* g = vectors + 3 * corners[k];
                            normal[0] += weights[k] * g[0];
                            normal[1] += weights[k] * g[1];
                            normal[2] += weights[k] * g[2];
                        }
                    } else {
                        const int xs[8] = {x0, x0, x0, x0, x1, x1, x1, x1};
                        const int ys[8] = {y0, y0, y1, y1, y0, y0, y1, y1};
                        const int zs[8] = {z0, z1, z0, z1, z0, z1, z0, z1};
                        for (int k = 0; k < 8; ++k) {
                            float g[3];
                            gradientVectorAt(c.frame.volume, xs[k], ys[k], zs[k], g);
                            normal[0] += weights[k] * g[0];
                            normal[1] += weights[k] * g[1];
                            normal[2] += weights[k] * g[2];
                        }
                    }
                } else if (c.gradientVectors) {
                    const float* g = c.gradientVectors + 3 * (x0 + c.width * y0 + c.sliceSize * z0);
                    normal[0] = g[0];
                    normal[1] = g[1];
                    normal[2] = g[2];
                } else {
                    gradientVectorAt(c.frame.volume, x0, y0, z0, normal);
                }
                shade = shadeFromNormal(normal, c.frame.lightDir, c.ambientTerm);
            }
            preshadeColor(c.colorTable, value, shade, actColor);
        }

        if (Mode == 3) {
            // powf(x, 1) is x exactly, so h = 1 needs no powf.
            const float base = 1.0f - opacity;
            const float kept = s.h == 1.0f ? base : powf(base, s.h);
            const float a = (1.0f - kept) * (1.0f - s.accumulatedOpacity);
            s.accumulatedOpacity += a;
            if (Preshading) {
                for (int k = 0; k < 3; ++k)
                    s.sumColor[k] = float(actColor[k]) * a + s.sumColor[k];
            } else {
                s.scalar += value * a;
            }
            // An accumulated opacity of 1 makes every later weight exactly 0.
            // Short of that, with preshading the ray may stop once the most
            // that the rest of the ray can add leaves every channel's byte
            // as it is; without preshading the composited scalar picks a
            // table entry, and only the exact 1 is safe. Both need opacities
            // in [0, 1] (else a later weight can be negative).
            if (!c.earlyStop)
                return;
            if (s.accumulatedOpacity >= 1.0f) {
                s.stopped = true;
                return;
            }
            if (Preshading && s.accumulatedOpacity > 0.995f) {
                // The float count of the remaining length falls by at least
                // two thirds of a step per step (it moves by whole units of
                // its last place, a step rounded to them), and by a step
                // once it counts on in double.
                const double stepBound = 2.0 * double(s.remaining) / double(s.smallestStep) + 4.0;
                const double later = laterColorBound(s.accumulatedOpacity, stepBound);
                if (later >= 1.0)
                    return;
                for (int k = 0; k < 3; ++k) {
                    const double now = double(s.sumColor[k]);
                    if (now < 255.0 && floor(now + later) != floor(now))
                        return;
                }
                s.stopped = true;
            }
        } else if (Mode == 4) {
            if (s.maximum < value) {
                if (Preshading) {
                    s.resultColor[0] = actColor[0];
                    s.resultColor[1] = actColor[1];
                    s.resultColor[2] = actColor[2];
                } else {
                    s.scalar = value;
                }
                s.maximum = value;
            }
        } else {
            if (Preshading) {
                s.avgSumColor[0] += actColor[0];
                s.avgSumColor[1] += actColor[1];
                s.avgSumColor[2] += actColor[2];
            } else {
                s.scalar += value;
            }
            ++s.sampleCount;
        }
    }

    // The reference march's end, term for term.
    static RayColor finish(RayState& s, const MarchContext& c, RayCounters& counters)
    {
        counters.samples += s.steps;
        counters.skipped += s.skipped;
        if (s.stopped)
            ++counters.stoppedEarly;
        int* result = s.resultColor;
        if (Mode == 3 && Preshading) {
            for (int k = 0; k < 3; ++k)
                result[k] = saturateToByte(s.sumColor[k]);
        }
        if (Mode == 5) {
            if (s.sampleCount < 1) {
                result[0] = result[1] = result[2] = 0;
            } else if (Preshading) {
                for (int k = 0; k < 3; ++k)
                    result[k] = int(s.avgSumColor[k] / s.sampleCount);
            } else {
                s.scalar = s.scalar / float(s.sampleCount);
            }
        }
        if (!Preshading) {
            const float* entryColor = c.colorTable + 3 * tableIndex(s.scalar);
            for (int k = 0; k < 3; ++k)
                result[k] = saturateToByte(entryColor[k] * 255.0f);
        }
        RayColor color;
        color.r = (unsigned char)result[0];
        color.g = (unsigned char)result[1];
        color.b = (unsigned char)result[2];
        return color;
    }

    static RayColor castOne(const RayFrame& frame, const RaySegment& ray, RayCounters& counters)
    {
        const MarchContext c(frame);
        RayState s;
        begin(s, c, ray);
        while (live(s))
            step(s, c);
        return finish(s, c, counters);
    }

    // packetSize rays in flight; a finished ray's slot takes the next one.
    static void castPacket(const RayFrame& frame, const RaySegment* rays, int count, RayColor* colors,
                           RayCounters& counters)
    {
        const MarchContext c(frame);
        RayState states[packetSize];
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
        }
        while (activeCount > 0) {
            for (int k = 0; k < packetSize; ++k)
                if (active[k])
                    prefetch(states[k], c);
            for (int k = 0; k < packetSize; ++k) {
                if (!active[k])
                    continue;
                step(states[k], c);
                if (!live(states[k])) {
                    colors[index[k]] = finish(states[k], c, counters);
                    active[k] = load(k);
                    if (!active[k])
                        --activeCount;
                }
            }
        }
    }
};

template <int Mode, bool Trilinear, bool Preshading, bool Lighting>
void selectAdaptive(const RayOptions& options, RayCastFunction& one, RayPacketFunction& packet)
{
    if (options.adaptiveStep) {
        one = &FastMarch<Mode, Trilinear, Preshading, Lighting, true>::castOne;
        packet = &FastMarch<Mode, Trilinear, Preshading, Lighting, true>::castPacket;
    } else {
        one = &FastMarch<Mode, Trilinear, Preshading, Lighting, false>::castOne;
        packet = &FastMarch<Mode, Trilinear, Preshading, Lighting, false>::castPacket;
    }
}

template <int Mode, bool Trilinear>
void selectShading(const RayOptions& options, RayCastFunction& one, RayPacketFunction& packet)
{
    if (!options.preshading)
        selectAdaptive<Mode, Trilinear, false, false>(options, one, packet);
    else if (options.lighting)
        selectAdaptive<Mode, Trilinear, true, true>(options, one, packet);
    else
        selectAdaptive<Mode, Trilinear, true, false>(options, one, packet);
}

template <int Mode>
void selectSampling(const RayOptions& options, RayCastFunction& one, RayPacketFunction& packet)
{
    if (options.trilinear)
        selectShading<Mode, true>(options, one, packet);
    else
        selectShading<Mode, false>(options, one, packet);
}

void selectFast(const RayOptions& options, RayCastFunction& one, RayPacketFunction& packet)
{
    one = nullptr;
    packet = nullptr;
    switch (options.renderMode) {
    case 3:
        selectSampling<3>(options, one, packet);
        break;
    case 4:
        selectSampling<4>(options, one, packet);
        break;
    case 5:
        selectSampling<5>(options, one, packet);
        break;
    default:
        break;
    }
}

} // namespace

RayCastFunction selectFastRayCaster(const RayOptions& options)
{
    RayCastFunction one;
    RayPacketFunction packet;
    selectFast(options, one, packet);
    return one;
}

RayPacketFunction selectFastPacketCaster(const RayOptions& options)
{
    RayCastFunction one;
    RayPacketFunction packet;
    selectFast(options, one, packet);
    return packet;
}
