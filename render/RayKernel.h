#pragma once
// The ray caster's kernel, written once: where a ray's march stands and how
// it advances, how a sample reads the grid (by the rules of
// render/SampleRules.h, whose lane forms the fast walk's lanes use),
// classifies through the tables, is shaded and composited, and how a ray's
// result is finished. The
// reference walk (render/CastRay.cpp) drives it step by step; the fast walk
// (render/FastCast.cpp) drives the same functions with its hooks (bricks
// crossed without reading, packets of rays, early stop, precomputed
// gradients). Whatever the walk, a sample that is read goes
// through sampleStep below, so the two walks give the same bytes.
//
// Every function is forced inline and specialised at compile time for one
// option set (RayKernelOptions), chosen once per frame by dispatchRayOptions:
// the march carries no option branches, no allocation and no virtual call.
// The rules the results follow are listed in render/CastRay.h.
//
// Sections:
//   RayKernelOptions and dispatchRayOptions  the option set of a frame
//   RayInputs      what every ray of a frame reads
//   RayMarch       where a march stands: beginMarch, advanceMarch
//   results        colorOfScalar, rayColor, opacityToAlphaByte
//   compositors    Accumulate-, Maximum- and AverageCompositor, CompositorFor
//   a sample       sampleNormal, compositeSample, sampleStep

#include <math.h>

#include <cstddef>
#include <cstdint>

#include "render/CellGradients.h"
#include "render/RaySegment.h"
#include "render/SampleRules.h"
#include "render/Shading.h"

#define RAY_KERNEL_INLINE __attribute__((always_inline)) inline

// One combination of the frame's options, as compile-time constants.
template <RenderMode ModeV, bool TrilinearV, bool PreshadingV, bool LightingV, bool AdaptiveV>
struct RayKernelOptions {
    static constexpr RenderMode mode = ModeV;
    static constexpr bool trilinear = TrilinearV;
    static constexpr bool preshading = PreshadingV;
    static constexpr bool lighting = LightingV;
    static constexpr bool adaptive = AdaptiveV;
};

// The one dispatch of the option set: Walk<RayKernelOptions<...>>::entry()
// for the options' mode and flags, a default-made Result for a mode that is
// not a volume mode. Without preshading the light never reaches the image, so
// lighting is then off.
template <template <class> class Walk, class Result, RenderMode Mode, bool Trilinear, bool Preshading, bool Lighting>
Result dispatchAdaptive(const RayOptions& options)
{
    if (options.adaptiveStep)
        return Walk<RayKernelOptions<Mode, Trilinear, Preshading, Lighting, true>>::entry();
    return Walk<RayKernelOptions<Mode, Trilinear, Preshading, Lighting, false>>::entry();
}

template <template <class> class Walk, class Result, RenderMode Mode, bool Trilinear>
Result dispatchShading(const RayOptions& options)
{
    if (!options.preshading)
        return dispatchAdaptive<Walk, Result, Mode, Trilinear, false, false>(options);
    if (options.lighting)
        return dispatchAdaptive<Walk, Result, Mode, Trilinear, true, true>(options);
    return dispatchAdaptive<Walk, Result, Mode, Trilinear, true, false>(options);
}

template <template <class> class Walk, class Result, RenderMode Mode>
Result dispatchSampling(const RayOptions& options)
{
    if (options.trilinear)
        return dispatchShading<Walk, Result, Mode, true>(options);
    return dispatchShading<Walk, Result, Mode, false>(options);
}

template <template <class> class Walk, class Result>
Result dispatchRayOptions(const RayOptions& options)
{
    switch (options.renderMode) {
    case renderModeAccumulate:
        return dispatchSampling<Walk, Result, renderModeAccumulate>(options);
    case renderModeMip:
        return dispatchSampling<Walk, Result, renderModeMip>(options);
    case renderModeAverage:
        return dispatchSampling<Walk, Result, renderModeAverage>(options);
    default:
        return Result();
    }
}

// What every ray of a frame reads. The plain inputs are the frame's own
// arrays; the fast inputs add its optional parts (RayFrame::emptyBricks,
// and early stop where the tables allow it).
struct RayInputs {
    const RayFrame& frame;
    const float* values;
    const float* magnitudes;
    // Where set (RayVolume::samples), values are read from them instead.
    const uint16_t* samples;
    const float* sampleValues;
    // Where set (RayVolume::brickedMagnitudes), magnitudes are read from
    // them instead, with the layout's brick counts.
    const float* bricked;
    int magnitudeBricksX, magnitudeBricksXY;
    int width, height, depth, sliceSize;
    const float* opacityTable;
    const float* colorTable;
    const float* gradientOpacityTable;
    float stepSize, ambientTerm;
    // Both from RayOptions::smoothSurfaces.
    bool fieldNormal, exactColor;
    // RayOptions::fillLight: shaded by the key and the fill from the eye.
    bool fillLight;
    const unsigned char* emptyBricks;
    int bricksX, bricksXY;
    bool earlyStop;
    // With early stop, a frame while moving (RayFrame::whileMoving) stops
    // an accumulate ray at an opacity of stopOpacity (movingStopOpacity;
    // above 1, never, in other frames).
    float stopOpacity;
    // A frame while moving sums the corners of its samples in float where
    // its rays march in vector lanes (laneCornerSum).
    bool floatSums;

    RayInputs(const RayFrame& f, bool withFastParts)
        : frame(f), values(f.volume.values), magnitudes(f.volume.gradientMagnitudes), samples(f.volume.samples),
          sampleValues(f.volume.sampleValues), bricked(f.volume.brickedMagnitudes),
          magnitudeBricksX(magnitudeBricksAlong(f.volume.width)),
          magnitudeBricksXY(magnitudeBricksAlong(f.volume.width) * magnitudeBricksAlong(f.volume.height)),
          width(f.volume.width), height(f.volume.height), depth(f.volume.depth),
          sliceSize(f.volume.width * f.volume.height), opacityTable(f.tables.opacity), colorTable(f.tables.color),
          gradientOpacityTable(f.tables.gradientOpacity), stepSize(f.options.stepSize),
          ambientTerm(f.options.ambientTerm), fieldNormal(f.options.smoothSurfaces),
          exactColor(f.options.smoothSurfaces), fillLight(f.options.fillLight), emptyBricks(nullptr), bricksX(f.bricksX),
          bricksXY(f.bricksX * f.bricksY), earlyStop(false), stopOpacity(2.0f), floatSums(false)
    {
        if (!withFastParts)
            return;
        emptyBricks = f.emptyBricks;
        earlyStop = f.tablesInUnitRange;
        stopOpacity = f.whileMoving ? movingStopOpacity : 2.0f;
        floatSums = f.whileMoving;
    }

    RAY_KERNEL_INLINE bool inside(int x0, int y0, int z0, int x1, int y1, int z1) const
    {
        return cellInside(x0, y0, z0, x1, y1, z1, width, height, depth);
    }

    // The flags of the cell's brick (see RayFrame::emptyBricks): bit 0
    // empty, bit 1 empty with every gradient magnitude exactly 0; 0 without
    // brick flags.
    RAY_KERNEL_INLINE unsigned brickAt(int x0, int y0, int z0) const
    {
        return emptyBricks ? emptyBricks[brickIndexOf(x0, y0, z0, bricksX, bricksXY)] : 0u;
    }
};

// Where a ray's march stands. Positions are voxel coordinates, dir the unit
// vector from entry to exit, h the spacing of samples in voxels: stepSize,
// times the adaptive factor where steps adapt; remaining the length left.
struct RayMarch {
    float sx, sy, sz;
    float dirX, dirY, dirZ;
    float remaining;
    float h;
    float smallestStep;
    bool mayStall;
    bool stalled;
    double wideRemaining;
};

// The march's start: every ray begins with h = stepSize, so rays are
// independent of each other.
template <bool Adaptive>
RAY_KERNEL_INLINE void beginMarch(RayMarch& m, float stepSize, const RaySegment& ray)
{
    const float dx = ray.deltaX;
    const float dy = ray.deltaY;
    const float dz = ray.deltaZ;
    const float length = sqrtf(dx * dx + dy * dy + dz * dz);
    m.h = stepSize;
    // A zero-length ray takes no sample; a step size of 0 or less would
    // never reach the exit, so such a ray takes none either.
    m.remaining = 0.0f;
    m.dirX = m.dirY = m.dirZ = 0.0f;
    if (length > 0.0f && stepSize > 0.0f) {
        m.remaining = length;
        const float toUnit = 1.0f / length;
        m.dirX = dx * toUnit;
        m.dirY = dy * toUnit;
        m.dirZ = dz * toUnit;
    }
    m.sx = ray.startX;
    m.sy = ray.startY;
    m.sz = ray.startZ;
    if (ray.firstOffset != 0.0f) {
        const float advance = ray.firstOffset * m.h;
        m.sx += m.dirX * advance;
        m.sy += m.dirY * advance;
        m.sz += m.dirZ * advance;
        m.remaining -= advance;
    }
    // The float count of the remaining length can stop moving only when a
    // step is below half its spacing, so only for a length above 2^22 of the
    // smallest step; such rays check every step and go on in double.
    m.smallestStep = Adaptive ? 0.25f * stepSize : stepSize;
    m.mayStall = m.remaining > m.smallestStep * 4194304.0f;
    m.stalled = false;
    m.wideRemaining = 0.0;
}

// One step on: the remaining length (counted on in double once the float
// count stops moving) and the position. The fast walk keeps the position
// and the length in locals over a run of steps, hence the references.
RAY_KERNEL_INLINE void advanceMarch(RayMarch& m, float& remaining, float& sx, float& sy, float& sz, float h)
{
    float next = remaining - h;
    if (m.mayStall && next == remaining && h > 0.0f) {
        if (!m.stalled) {
            m.stalled = true;
            m.wideRemaining = double(remaining);
        }
        m.wideRemaining -= double(h);
        next = m.wideRemaining > 0.0 ? remaining : 0.0f;
    }
    remaining = next;
    sx += m.dirX * h;
    sy += m.dirY * h;
    sz += m.dirZ * h;
}

RAY_KERNEL_INLINE void advanceMarch(RayMarch& m) { advanceMarch(m, m.remaining, m.sx, m.sy, m.sz, m.h); }

// A ray without preshading colours its composited scalar once; a ray
// without contributions takes entry 0 of the colour table.
RAY_KERNEL_INLINE void colorOfScalar(const float* colorTable, float scalar, int* out)
{
    const float* entryColor = colorTable + 3 * tableIndex(scalar);
    for (int k = 0; k < 3; ++k)
        out[k] = saturateToByte(entryColor[k] * 255.0f);
}

RAY_KERNEL_INLINE RayColor rayColor(const int* c, int alpha)
{
    RayColor result;
    result.r = (unsigned char)c[0];
    result.g = (unsigned char)c[1];
    result.b = (unsigned char)c[2];
    result.a = (unsigned char)alpha;
    return result;
}

// An accumulated opacity as an alpha byte, rounded to the nearest (so 0.5
// gives 128), saturated at 0 (also for NaN) and 255. The colour bytes are
// cut, not rounded, so with preshading a channel never exceeds this byte
// by more than the float error of the sums.
RAY_KERNEL_INLINE int opacityToAlphaByte(float opacity)
{
    return saturateToByte(opacity * 255.0f + 0.5f);
}

// Mode 3: front-to-back alpha blending; each sample's opacity is corrected
// for the spacing h of the samples (at h = 1 it enters unchanged).
template <bool Preshading>
struct AccumulateCompositor {
    float accumulatedOpacity = 0.0f;
    float sumColor[3] = {0.0f, 0.0f, 0.0f};
    float scalar = 0.0f;

    RAY_KERNEL_INLINE void add(float opacity, float h, const float* color, float value)
    {
        // powf(x, 1) is x exactly, so h = 1 needs no powf.
        const float base = 1.0f - opacity;
        const float kept = h == 1.0f ? base : powf(base, h);
        const float a = (1.0f - kept) * (1.0f - accumulatedOpacity);
        accumulatedOpacity += a;
        if (Preshading) {
            for (int k = 0; k < 3; ++k)
                sumColor[k] = color[k] * a + sumColor[k];
        } else {
            scalar += value * a;
        }
    }

    RAY_KERNEL_INLINE RayColor finish(const float* colorTable) const
    {
        int c[3];
        if (Preshading) {
            for (int k = 0; k < 3; ++k)
                c[k] = saturateToByte(sumColor[k]);
        } else {
            colorOfScalar(colorTable, scalar, c);
        }
        return rayColor(c, opacityToAlphaByte(accumulatedOpacity));
    }
};

// Mode 4: maximum intensity projection. Strict: of equal maxima the first
// along the ray wins.
template <bool Preshading>
struct MaximumCompositor {
    float maximum = 0.0f;
    float scalar = 0.0f;
    float color[3] = {0.0f, 0.0f, 0.0f};
    // A sample of value 0 contributes without raising the maximum.
    bool contributed = false;

    RAY_KERNEL_INLINE void add(float, float, const float* sampleColor, float value)
    {
        contributed = true;
        if (maximum < value) {
            if (Preshading) {
                color[0] = sampleColor[0];
                color[1] = sampleColor[1];
                color[2] = sampleColor[2];
            } else {
                scalar = value;
            }
            maximum = value;
        }
    }

    RAY_KERNEL_INLINE RayColor finish(const float* colorTable) const
    {
        int c[3] = {int(color[0]), int(color[1]), int(color[2])};
        if (!Preshading)
            colorOfScalar(colorTable, scalar, c);
        return rayColor(c, contributed ? 255 : 0);
    }
};

// Mode 5: the mean of the contributing samples (colour sums in double).
template <bool Preshading>
struct AverageCompositor {
    double sumColor[3] = {0.0, 0.0, 0.0};
    float scalar = 0.0f;
    int sampleCount = 0;

    RAY_KERNEL_INLINE void add(float, float, const float* color, float value)
    {
        if (Preshading) {
            sumColor[0] += color[0];
            sumColor[1] += color[1];
            sumColor[2] += color[2];
        } else {
            scalar += value;
        }
        ++sampleCount;
    }

    RAY_KERNEL_INLINE RayColor finish(const float* colorTable) const
    {
        int c[3] = {0, 0, 0};
        if (sampleCount < 1) {
            if (!Preshading)
                colorOfScalar(colorTable, scalar, c);
        } else if (Preshading) {
            for (int k = 0; k < 3; ++k)
                c[k] = int(sumColor[k] / sampleCount);
        } else {
            colorOfScalar(colorTable, scalar / float(sampleCount), c);
        }
        return rayColor(c, sampleCount > 0 ? 255 : 0);
    }
};

template <RenderMode Mode, bool Preshading>
struct CompositorFor;
template <bool Preshading>
struct CompositorFor<renderModeAccumulate, Preshading> {
    typedef AccumulateCompositor<Preshading> type;
};
template <bool Preshading>
struct CompositorFor<renderModeMip, Preshading> {
    typedef MaximumCompositor<Preshading> type;
};
template <bool Preshading>
struct CompositorFor<renderModeAverage, Preshading> {
    typedef AverageCompositor<Preshading> type;
};

// The surface normal at a sample: the trilinear blend of the corner
// gradient vectors (or the nearest voxel's), each as gradientVectorAt gives
// it. Cells: where an interior cell's eight are taken at once
// (CellGradientMemo of render/CellGradients-inl.h on the fast walk,
// NoCellGradients on the reference walk).
template <bool Trilinear, class Cells>
RAY_KERNEL_INLINE void sampleNormal(const RayInputs& in, int x0, int y0, int z0, int x1, int y1, int z1,
                                    const float* weights, Cells& cells, float* normal)
{
    normal[0] = normal[1] = normal[2] = 0.0f;
    if (in.fieldNormal) {
        if constexpr (Cells::present && Trilinear) {
            // fieldNormalAt's blend, of the eight field gradients taken at once.
            if (cellHasFieldCorners(in.frame.volume, x0, y0, z0, x1, y1, z1)) {
                float g[3][8];
                cells.field(in.frame.volume, x0, y0, z0, x1, y1, z1, g);
                float sum[3] = {0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 8; ++k) {
                    const int lane = cellGradientLane[k];
                    sum[0] += weights[k] * g[0][lane];
                    sum[1] += weights[k] * g[1][lane];
                    sum[2] += weights[k] * g[2][lane];
                }
                normal[0] = -sum[0];
                normal[1] = -sum[1];
                normal[2] = -sum[2];
                return;
            }
        }
        fieldNormalAt<Trilinear>(in.frame.volume, x0, y0, z0, x1, y1, z1, weights, normal);
        return;
    }
    if (!Trilinear) {
        gradientVectorAt(in.frame.volume, x0, y0, z0, normal);
        return;
    }
    if constexpr (Cells::present) {
        if (cellHasInteriorCorners(in.frame.volume, x0, y0, z0, x1, y1, z1)) {
            const float(&g)[3][8] = cells.at(in.frame.volume, x0, y0, z0, x1, y1, z1);
            for (int k = 0; k < 8; ++k) {
                const int lane = cellGradientLane[k];
                normal[0] += weights[k] * g[0][lane];
                normal[1] += weights[k] * g[1][lane];
                normal[2] += weights[k] * g[2][lane];
            }
            return;
        }
    }
    const int xs[8] = {x0, x0, x0, x0, x1, x1, x1, x1};
    const int ys[8] = {y0, y0, y1, y1, y0, y0, y1, y1};
    const int zs[8] = {z0, z1, z0, z1, z0, z1, z0, z1};
    for (int k = 0; k < 8; ++k) {
        float g[3];
        gradientVectorAt(in.frame.volume, xs[k], ys[k], zs[k], g);
        normal[0] += weights[k] * g[0];
        normal[1] += weights[k] * g[1];
        normal[2] += weights[k] * g[2];
    }
}

// The rest of a sample whose value and (clamped) magnitude are read and
// whose spacing h is set: classifies, and shades and composites a sample of
// opacity other than 0. True when the sample was composited. The packet
// walk that reads the samples of several rays in vector lanes composites
// each of them through here.
template <class K, class Compositor, class Cells>
RAY_KERNEL_INLINE bool compositeSample(const RayInputs& in, float h, Compositor& compositor, float value,
                                       float magnitude, int x0, int y0, int z0, int x1, int y1, int z1,
                                       const float* weights, Cells& cells)
{
    float normal[3];
    bool normalMade = false;
    // With smooth surfaces a lit sample's gradient opacity reads the length
    // of its normal, the gradient of the smoothed field, instead of the
    // blend of the voxels' own central-difference magnitudes: those follow
    // every voxel layer a round surface crosses, and their steep part of
    // the gradient-opacity table drew a ring at each (about a third of the
    // rings of a lit skull CT). The same scale: both are value units per
    // voxel. Only samples the value table leaves visible pay for it.
    if (K::preshading && K::lighting && in.fieldNormal && in.opacityTable[tableIndex(value)] != 0.0f) {
        sampleNormal<K::trilinear>(in, x0, y0, z0, x1, y1, z1, weights, cells, normal);
        normalMade = true;
        magnitude = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    }
    const float opacity = in.opacityTable[tableIndex(value)] * in.gradientOpacityTable[tableIndex(magnitude)];
    // Samples of opacity exactly 0 are not shaded, compared or counted.
    if (opacity == 0.0f)
        return false;
    float color[3] = {0.0f, 0.0f, 0.0f};
    if (K::preshading) {
        float shade = 1.0f;
        if (K::lighting) {
            if (!normalMade)
                sampleNormal<K::trilinear>(in, x0, y0, z0, x1, y1, z1, weights, cells, normal);
            shade = in.fillLight ? shadeFromKeyAndFill(normal, in.frame.lightDir, in.frame.eyeDir, in.ambientTerm)
                                 : shadeFromNormal(normal, in.frame.lightDir, in.ambientTerm);
        }
        if (in.exactColor) {
            preshadeColorExact(in.colorTable, value, shade, color);
        } else {
            int bytes[3];
            preshadeColor(in.colorTable, value, shade, bytes);
            color[0] = float(bytes[0]);
            color[1] = float(bytes[1]);
            color[2] = float(bytes[2]);
        }
    }
    compositor.add(opacity, h, color, value);
    return true;
}

// One sample at the march's position, whose cell [x0, x1] x ... lies inside
// the grid: reads value and magnitude, sets the adaptive spacing, and
// classifies, shades and composites a sample of opacity other than 0.
// emptyBrick (adaptive steps only, where the brick flags say the cell's
// brick has opacity 0 throughout): the magnitude is read for the spacing it
// sets, the rest is skipped. cells: see sampleNormal. True when the sample
// was composited.
template <class K, class Compositor, class Cells>
RAY_KERNEL_INLINE bool sampleStep(const RayInputs& in, RayMarch& m, Compositor& compositor, int x0, int y0, int z0,
                                  int x1, int y1, int z1, bool emptyBrick, Cells& cells)
{
    float value = 0.0f, magnitude;
    float weights[8];
    if (K::trilinear) {
        trilinearWeights(m.sx, m.sy, m.sz, x0, y0, z0, weights);
        int corners[8];
        const ptrdiff_t base = cellCorners(x0, y0, z0, x1, y1, z1, in.width, in.height, in.sliceSize, corners);
        // An empty brick's value is not used, and its cache lines are not
        // the magnitude's: it is not read.
        if (in.bricked) {
            int brickCorners[8];
            const ptrdiff_t at =
                brickedCellCorners(x0, y0, z0, x1, y1, z1, in.magnitudeBricksX, in.magnitudeBricksXY, brickCorners);
            magnitude = cornerSum(in.bricked + at, brickCorners, weights);
        } else {
            magnitude = cornerSum(in.magnitudes + base, corners, weights);
        }
        if (!emptyBrick)
            value = in.samples ? cornerSumOfSamples(in.samples + base, in.sampleValues, corners, weights)
                               : cornerSum(in.values + base, corners, weights);
    } else {
        const ptrdiff_t voxel = ptrdiff_t(x0) + ptrdiff_t(in.width) * y0 + ptrdiff_t(in.sliceSize) * z0;
        if (!emptyBrick)
            value = in.samples ? in.sampleValues[in.samples[voxel]] : in.values[voxel];
        magnitude = in.bricked ? in.bricked[magnitudeBrickedIndex(x0, y0, z0, in.magnitudeBricksX, in.magnitudeBricksXY)]
                               : in.magnitudes[voxel];
    }
    magnitude = clampMagnitude(magnitude);
    if (K::adaptive)
        m.h = adaptiveSpacing(magnitude, in.stepSize);
    if (emptyBrick)
        return false;
    // Nearest samples have no weights (their normal is the voxel's own).
    return compositeSample<K>(in, m.h, compositor, value, magnitude, x0, y0, z0, x1, y1, z1,
                              K::trilinear ? weights : nullptr, cells);
}
