#include "render/CastRay.h"

#include <math.h>

#include "render/FastCast.h"
#include "render/SampleCell.h"
#include "render/Shading.h"

namespace {

// The reference march: every step samples, no early stop.
template <int Mode, bool Trilinear, bool Preshading, bool Lighting, bool Adaptive>
RayColor castRayWith(const RayFrame& frame, const RaySegment& ray, RayCounters& counters)
{
    const float* const values = frame.volume.values;
    const float* const magnitudes = frame.volume.gradientMagnitudes;
    const int width = frame.volume.width;
    const int height = frame.volume.height;
    const int depth = frame.volume.depth;
    const int sliceSize = width * height;
    const float* const opacityTable = frame.tables.opacity;
    const float* const colorTable = frame.tables.color;
    const float* const gradientOpacityTable = frame.tables.gradientOpacity;
    const float stepSize = frame.options.stepSize;
    const float ambientTerm = frame.options.ambientTerm;

    const float dx = ray.deltaX;
    const float dy = ray.deltaY;
    const float dz = ray.deltaZ;
    const float length = sqrtf(dx * dx + dy * dy + dz * dz);

    float h = stepSize;
    // A zero-length ray takes no sample; a step size of 0 or less would
    // never reach the exit, so such a ray takes none either.
    float remaining = 0.0f;
    float dirX = 0.0f, dirY = 0.0f, dirZ = 0.0f;
    if (length > 0.0f && stepSize > 0.0f) {
        remaining = length / stepSize;
        const float toStep = stepSize / length;
        dirX = dx * toStep;
        dirY = dy * toStep;
        dirZ = dz * toStep;
    }
    float sx = ray.startX;
    float sy = ray.startY;
    float sz = ray.startZ;
    if (ray.firstOffset != 0.0f) {
        const float advance = ray.firstOffset * h;
        sx += dirX * advance;
        sy += dirY * advance;
        sz += dirZ * advance;
        remaining -= advance;
    }
    // The float count of the remaining length can stop moving only when a
    // step is below half its spacing, so only for a length above 2^22 of the
    // smallest step; such rays check every step and go on in double.
    const float smallestStep = Adaptive ? 0.25f * stepSize : stepSize;
    const bool mayStall = remaining > smallestStep * 4194304.0f;
    bool stalled = false;
    double wideRemaining = 0.0;

    float accumulatedOpacity = 0.0f;
    float maximum = 0.0f;
    int sampleCount = 0;
    float scalar = 0.0f;
    float sumColor[3] = {0.0f, 0.0f, 0.0f};
    double avgSumColor[3] = {0.0, 0.0, 0.0};
    int resultColor[3] = {0, 0, 0};
    // Counted in a local so the march keeps them in registers.
    unsigned long long steps = 0;

    while (remaining > 0.0f) {
        ++steps;
        int x0, y0, z0, x1, y1, z1;
        sampleCell<Trilinear>(sx, sy, sz, x0, y0, z0, x1, y1, z1);

        if (x1 < width && y1 < height && z1 < depth && x0 >= 0 && y0 >= 0 && z0 >= 0) {
            float value = 0.0f, magnitude;
            float weights[8];
            int corners[8];
            if (Trilinear) {
                trilinearWeights(sx, sy, sz, x0, y0, z0, weights);
                const int r00 = width * (y0 + height * z0);
                const int r01 = width * (y0 + height * z1);
                const int r10 = width * (y1 + height * z0);
                const int r11 = width * (y1 + height * z1);
                corners[0] = x0 + r00;
                corners[1] = x0 + r01;
                corners[2] = x0 + r10;
                corners[3] = x0 + r11;
                corners[4] = x1 + r00;
                corners[5] = x1 + r01;
                corners[6] = x1 + r10;
                corners[7] = x1 + r11;
                double valueSum = 0.0, magnitudeSum = 0.0;
                for (int c = 0; c < 8; ++c) {
                    valueSum += double(weights[c]) * double(values[corners[c]]);
                    magnitudeSum += double(weights[c]) * double(magnitudes[corners[c]]);
                }
                value = float(valueSum);
                magnitude = float(magnitudeSum);
            } else {
                const int i = x0 + width * y0 + sliceSize * z0;
                value = values[i];
                magnitude = magnitudes[i];
            }
            if (magnitude > 1.0f)
                magnitude = 1.0f;

            if (Adaptive)
                h = ((1.0f - sqrtf(magnitude)) * 0.75f + 0.25f) * stepSize;

            const float opacity =
                opacityTable[tableIndex(value)] * gradientOpacityTable[tableIndex(magnitude)];
            if (opacity != 0.0f) {
                int actColor[3] = {0, 0, 0};
                if (Preshading) {
                    float shade = 1.0f;
                    if (Lighting) {
                        float normal[3] = {0.0f, 0.0f, 0.0f};
                        if (Trilinear) {
                            const int xs[8] = {x0, x0, x0, x0, x1, x1, x1, x1};
                            const int ys[8] = {y0, y0, y1, y1, y0, y0, y1, y1};
                            const int zs[8] = {z0, z1, z0, z1, z0, z1, z0, z1};
                            for (int c = 0; c < 8; ++c) {
                                float g[3];
                                gradientVectorAt(frame.volume, xs[c], ys[c], zs[c], g);
                                normal[0] += weights[c] * g[0];
                                normal[1] += weights[c] * g[1];
                                normal[2] += weights[c] * g[2];
                            }
                        } else {
                            gradientVectorAt(frame.volume, x0, y0, z0, normal);
                        }
                        shade = shadeFromNormal(normal, frame.lightDir, ambientTerm);
                    }
                    preshadeColor(colorTable, value, shade, actColor);
                }

                if (Mode == 3) {
                    // Corrects the sample's opacity for the step factor:
                    // at h = 1 it enters unchanged.
                    const float a = (1.0f - powf(1.0f - opacity, h)) * (1.0f - accumulatedOpacity);
                    accumulatedOpacity += a;
                    if (Preshading) {
                        for (int k = 0; k < 3; ++k)
                            sumColor[k] = float(actColor[k]) * a + sumColor[k];
                    } else {
                        scalar += value * a;
                    }
                } else if (Mode == 4) {
                    // Strict: of equal maxima the first along the ray wins.
                    if (maximum < value) {
                        if (Preshading) {
                            resultColor[0] = actColor[0];
                            resultColor[1] = actColor[1];
                            resultColor[2] = actColor[2];
                        } else {
                            scalar = value;
                        }
                        maximum = value;
                    }
                } else {
                    if (Preshading) {
                        avgSumColor[0] += actColor[0];
                        avgSumColor[1] += actColor[1];
                        avgSumColor[2] += actColor[2];
                    } else {
                        scalar += value;
                    }
                    ++sampleCount;
                }
            }
        }

        float next = remaining - h;
        if (mayStall && next == remaining && h > 0.0f) {
            // The step no longer moves the float count: count on in double.
            if (!stalled) {
                stalled = true;
                wideRemaining = double(remaining);
            }
            wideRemaining -= double(h);
            next = wideRemaining > 0.0 ? remaining : 0.0f;
        }
        remaining = next;
        sx += dirX * h;
        sy += dirY * h;
        sz += dirZ * h;
    }

    counters.samples += steps;

    if (Mode == 3 && Preshading) {
        for (int k = 0; k < 3; ++k)
            resultColor[k] = saturateToByte(sumColor[k]);
    }
    if (Mode == 5) {
        if (sampleCount < 1) {
            resultColor[0] = resultColor[1] = resultColor[2] = 0;
        } else if (Preshading) {
            for (int k = 0; k < 3; ++k)
                resultColor[k] = int(avgSumColor[k] / sampleCount);
        } else {
            scalar = scalar / float(sampleCount);
        }
    }
    if (!Preshading) {
        // Without preshading the composited intensity is coloured once; a ray
        // without contributions takes entry 0 of the colour table.
        const float* entryColor = colorTable + 3 * tableIndex(scalar);
        for (int k = 0; k < 3; ++k)
            resultColor[k] = saturateToByte(entryColor[k] * 255.0f);
    }
    RayColor result;
    result.r = (unsigned char)resultColor[0];
    result.g = (unsigned char)resultColor[1];
    result.b = (unsigned char)resultColor[2];
    return result;
}

template <int Mode, bool Trilinear, bool Preshading, bool Lighting>
RayCastFunction selectAdaptive(const RayOptions& options)
{
    if (options.adaptiveStep)
        return &castRayWith<Mode, Trilinear, Preshading, Lighting, true>;
    return &castRayWith<Mode, Trilinear, Preshading, Lighting, false>;
}

template <int Mode, bool Trilinear>
RayCastFunction selectShading(const RayOptions& options)
{
    // Without preshading the light never reaches the image.
    if (!options.preshading)
        return selectAdaptive<Mode, Trilinear, false, false>(options);
    if (options.lighting)
        return selectAdaptive<Mode, Trilinear, true, true>(options);
    return selectAdaptive<Mode, Trilinear, true, false>(options);
}

template <int Mode>
RayCastFunction selectSampling(const RayOptions& options)
{
    if (options.trilinear)
        return selectShading<Mode, true>(options);
    return selectShading<Mode, false>(options);
}

} // namespace

RayCastFunction selectRayCaster(const RayOptions& options, RayPath path)
{
    if (path == RayPath::fast)
        return selectFastRayCaster(options);
    switch (options.renderMode) {
    case 3:
        return selectSampling<3>(options);
    case 4:
        return selectSampling<4>(options);
    case 5:
        return selectSampling<5>(options);
    default:
        return nullptr;
    }
}

RayColor castRay(const RayFrame& frame, const RaySegment& ray, RayPath path)
{
    RayCastFunction cast = selectRayCaster(frame.options, path);
    if (!cast)
        return RayColor{0, 0, 0};
    RayCounters counters;
    return cast(frame, ray, counters);
}

RayColor castRay(const RayFrame& frame, const unsigned char* entry, const unsigned char* exit)
{
    return castRay(frame, raySegmentFromBytes(frame, entry, exit), RayPath::reference);
}
