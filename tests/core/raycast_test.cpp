#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "RayFixtures.h"
#include "render/CastRay.h"
#include "render/Shading.h"

namespace {

struct Ray {
    unsigned char entry[3];
    unsigned char exit[3];
};

RayOptions optionsFor(int mode, bool preshading, bool trilinear = false, float stepSize = 1.0f)
{
    RayOptions o;
    o.renderMode = RenderMode(mode);
    o.stepSize = stepSize;
    o.trilinear = trilinear;
    o.adaptiveStep = false;
    o.preshading = preshading;
    o.lighting = false;
    o.ambientTerm = 0.2f;
    return o;
}

struct Result {
    RayColor color;
    unsigned long long samples;
};

Result cast(const TestVolume& volume, const TestTables& tables, const RayOptions& options, const Ray& ray,
            Vector3 lightDir = Vector3(0, 0, 0))
{
    RayFrame frame = makeRayFrame(volume.view(), tables.view(), options, lightDir);
    Result r;
    RayCounters counters;
    r.color = selectRayCaster(options)(frame, raySegmentFromBytes(frame, ray.entry, ray.exit), counters);
    r.samples = counters.samples;
    return r;
}

// The colour-table byte of channel k for intensity v, as the result rule forms it.
int tableByte(const TestTables& tables, float v, int k)
{
    return int(tables.color[size_t(3 * int(double(v) * 1023.0) + k)] * 255.0f);
}

std::string describe(const RayOptions& o)
{
    return "mode " + std::to_string(o.renderMode) + (o.preshading ? " preshaded" : " scalar") +
           (o.trilinear ? " trilinear" : " nearest");
}

} // namespace

// Without a contributing sample every mode gives colour-table entry 0 when
// compositing scalars and black when compositing preshaded colours.
TEST(CastRay, RaysWithoutContributionsInEveryMode)
{
    TestVolume volume(16, 1, 1, 0.7f, 0.3f);
    TestTables tables;
    tables.rampColors();
    TestTables transparent = tables;
    transparent.fillOpacity([](float) { return 0.0f; });
    const Ray zeroLength = {{40, 0, 0}, {40, 0, 0}};
    const Ray through = {{0, 0, 0}, {255, 0, 0}};
    for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode)
        for (bool preshading : {false, true})
            for (bool trilinear : {false, true}) {
                RayOptions o = optionsFor(mode, preshading, trilinear);
                Result a = cast(volume, tables, o, zeroLength);
                Result b = cast(volume, transparent, o, through);
                EXPECT_EQ(a.samples, 0u) << describe(o);
                EXPECT_GT(b.samples, 10u) << describe(o);
                const int expected[3] = {0, preshading ? 0 : 127, preshading ? 0 : 255};
                for (const Result& r : {a, b}) {
                    EXPECT_EQ(r.color.r, expected[0]) << describe(o);
                    EXPECT_EQ(r.color.g, expected[1]) << describe(o);
                    EXPECT_EQ(r.color.b, expected[2]) << describe(o);
                }
            }
}

TEST(CastRay, OpaqueFirstSampleHidesTheRest)
{
    TestVolume volume(16, 1, 1, 1.0f);
    volume.at(0, 0, 0) = 0.5f;
    TestTables tables;
    tables.rampColors();
    const Ray ray = {{0, 0, 0}, {255, 0, 0}};
    Result scalar = cast(volume, tables, optionsFor(3, false), ray);
    EXPECT_EQ(scalar.color.r, tableByte(tables, 0.5f, 0));
    EXPECT_EQ(scalar.color.b, tableByte(tables, 0.5f, 2));
    Result shaded = cast(volume, tables, optionsFor(3, true), ray);
    EXPECT_EQ(shaded.color.r, tableByte(tables, 0.5f, 0));
    EXPECT_EQ(shaded.color.g, 127);
    EXPECT_EQ(shaded.color.b, tableByte(tables, 0.5f, 2));
}

// Two samples of the same largest intensity: the first along the ray wins.
// Lit from +x, the one at x = 1 faces away (shade 0.2), the one at x = 3
// faces the light (shade 1.2).
TEST(CastRay, MipTieKeepsTheFirstSample)
{
    TestVolume volume(5, 3, 3);
    const float row[5] = {0.2f, 0.8f, 0.5f, 0.8f, 0.2f};
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                volume.at(x, y, z) = row[x];
    TestTables tables;
    RayOptions o = optionsFor(4, true);
    o.lighting = true;
    const Ray forward = {{0, 85, 85}, {255, 85, 85}};
    const Ray backward = {{255, 85, 85}, {0, 85, 85}};
    EXPECT_EQ(cast(volume, tables, o, forward, Vector3(1, 0, 0)).color.r, 51);
    EXPECT_EQ(cast(volume, tables, o, backward, Vector3(1, 0, 0)).color.r, 255);
}

TEST(CastRay, AverageCountsOnlyContributingSamples)
{
    TestVolume volume(16, 1, 1, 0.0f);
    volume.at(5, 0, 0) = 0.6f;
    volume.at(9, 0, 0) = 0.8f;
    TestTables tables;
    tables.rampColors();
    tables.fillOpacity([](float v) { return v >= 0.5f ? 1.0f : 0.0f; });
    const Ray ray = {{0, 0, 0}, {255, 0, 0}};
    Result r = cast(volume, tables, optionsFor(5, false), ray);
    EXPECT_EQ(r.color.r, tableByte(tables, (0.6f + 0.8f) / 2.0f, 0));
    Result shaded = cast(volume, tables, optionsFor(5, true), ray);
    EXPECT_EQ(shaded.color.r, (tableByte(tables, 0.6f, 0) + tableByte(tables, 0.8f, 0)) / 2);
}

// With 255 voxels along x a colour step is one voxel, so a ray of 4 voxels at
// step size 0.25 samples exactly every 0.25 voxel: 2.5 must read voxel 3,
// which makes four samples of 0.2 and four of 0.6 (five and three if 2.5
// rounded down).
TEST(CastRay, NearestRoundsHalvesUpward)
{
    TestVolume volume(255, 1, 1, 0.0f);
    volume.at(2, 0, 0) = 0.2f;
    volume.at(3, 0, 0) = 0.6f;
    TestTables tables;
    tables.rampColors();
    tables.fillOpacity([](float v) { return v >= 0.1f ? 1.0f : 0.0f; });
    const Ray ray = {{0, 0, 0}, {4, 0, 0}};
    Result r = cast(volume, tables, optionsFor(5, false, false, 0.25f), ray);
    EXPECT_EQ(r.samples, 16u);
    EXPECT_EQ(r.color.r, tableByte(tables, (4 * 0.2f + 4 * 0.6f) / 8.0f, 0));
    EXPECT_NE(r.color.r, tableByte(tables, (5 * 0.2f + 3 * 0.6f) / 8.0f, 0));
}

// Magnitude 1.5 classifies and steps like 1.0: gradient opacity entry 1023,
// adaptive step 0.25, so 64 samples over 16 voxels.
TEST(CastRay, GradientMagnitudeAboveOneIsOne)
{
    TestVolume volume(255, 1, 1, 0.5f, 1.5f);
    TestTables tables;
    tables.rampColors();
    tables.gradientOpacity.assign(1024, 0.0f);
    tables.gradientOpacity[1023] = 1.0f;
    RayOptions o = optionsFor(3, false);
    o.adaptiveStep = true;
    const Ray ray = {{0, 0, 0}, {16, 0, 0}};
    Result r = cast(volume, tables, o, ray);
    EXPECT_EQ(r.samples, 64u);
    EXPECT_EQ(r.color.r, tableByte(tables, 0.5f, 0));
}

// Samples lie stepSize voxels apart: at 2.0 a ray of 16 voxels takes 8
// samples at 0, 2, ..., 14, so the maximum is the value at 14 (it sampled
// every 4 voxels, at 0, 4, 8 and 12, when the step was applied twice).
TEST(CastRay, StepSizeTwoSamplesEveryTwoVoxels)
{
    TestVolume volume(255, 1, 1, 0.0f);
    for (int x = 0; x < 32; ++x)
        volume.at(x, 0, 0) = float(x) / 32.0f;
    TestTables tables;
    tables.rampColors();
    for (bool trilinear : {false, true}) {
        Result r = cast(volume, tables, optionsFor(4, false, trilinear, 2.0f), {{0, 0, 0}, {16, 0, 0}});
        EXPECT_EQ(r.samples, 8u);
        EXPECT_EQ(r.color.r, tableByte(tables, 14.0f / 32.0f, 0));
    }
}

// The step size is the spacing of the samples and each sample's opacity is
// corrected for that spacing: through 64 voxels of opacity 0.01 (about 120
// of 255, far from saturation) steps 0.25 to 2 give the same byte within 2
// levels, with fixed and adaptive steps (magnitude 0.25: spacing 0.625 of
// the step) and on both paths, and the number of samples halves each time
// the step doubles.
TEST(CastRay, StepSizeIsTheSampleSpacing)
{
    TestVolume volume(255, 1, 1, 0.5f, 0.25f);
    TestTables tables;
    tables.fillOpacity([](float) { return 0.01f; });
    const Ray ray = {{0, 0, 0}, {64, 0, 0}};
    const int expected = int(255.0 * (1.0 - std::pow(0.99, 64.0))); // 120
    for (bool adaptive : {false, true})
        for (RayPath path : {RayPath::reference, RayPath::fast}) {
            unsigned long long previousSamples = 0;
            for (float step : {0.25f, 0.5f, 1.0f, 2.0f}) {
                RayOptions o = optionsFor(3, true, true, step);
                o.adaptiveStep = adaptive;
                RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0, 0, 0));
                RayCounters counters;
                const RayColor c =
                    selectRayCaster(o, path)(frame, raySegmentFromBytes(frame, ray.entry, ray.exit), counters);
                const std::string what = std::to_string(step) + (adaptive ? " adaptive" : " fixed") +
                                         (path == RayPath::fast ? " fast" : " reference");
                EXPECT_NEAR(c.r, expected, 2) << what;
                if (previousSamples != 0)
                    EXPECT_NEAR(double(2 * counters.samples), double(previousSamples), 2.0) << what;
                else if (adaptive)
                    EXPECT_NEAR(double(counters.samples), 409.0, 1.0) << what; // 1 + 63.75 / 0.15625
                else
                    EXPECT_EQ(counters.samples, 256u) << what;
                previousSamples = counters.samples;
            }
        }
}

// A table entry is (int)(q * 1023) with the product in double: 0.500488758,
// the float nearest 512 / 1023, lies just below it and takes entry 511 (the
// float product rounds up to 512). With an opacity table that steps from 0
// to 1 at entry 512 that sample stays transparent on both paths.
TEST(CastRay, TableIndexIsFormedInDouble)
{
    const float nearHalf = 0.500488758f;
    ASSERT_EQ(nearHalf, float(512.0 / 1023.0));
    ASSERT_LT(double(nearHalf) * 1023.0, 512.0);
    EXPECT_EQ(tableIndex(nearHalf), 511);
    TestVolume volume(255, 1, 1, nearHalf);
    TestTables tables;
    tables.fillOpacity([](float v) { return v >= 0.5004f ? 1.0f : 0.0f; });
    ASSERT_EQ(tables.opacity[511], 0.0f);
    ASSERT_EQ(tables.opacity[512], 1.0f);
    for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode) {
        RayOptions o = optionsFor(mode, true);
        RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0, 0, 0));
        const unsigned char entry[3] = {0, 0, 0}, exit[3] = {4, 0, 0};
        for (RayPath path : {RayPath::reference, RayPath::fast}) {
            RayCounters counters;
            const RayColor c = selectRayCaster(o, path)(frame, raySegmentFromBytes(frame, entry, exit), counters);
            EXPECT_EQ(counters.samples, 4u);
            EXPECT_EQ(c.r, 0) << "mode " << mode;
        }
    }
}

// A flat volume has no gradient anywhere: lit samples get the ambient term
// only, in both sampling modes, and no NaN reaches the colour.
TEST(CastRay, ZeroNormalShadesWithAmbientTerm)
{
    TestVolume volume(5, 4, 4, 0.6f);
    TestTables tables;
    for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode)
        for (bool trilinear : {false, true}) {
            RayOptions o = optionsFor(mode, true, trilinear);
            o.lighting = true;
            o.adaptiveStep = true;
            RayColor c = cast(volume, tables, o, {{0, 100, 90}, {255, 120, 160}}, Vector3(0, 0, 1)).color;
            // Accumulate composites 51 with opacity 1: the first sample decides.
            EXPECT_EQ(c.r, 51) << describe(o);
            EXPECT_EQ(c.b, 51) << describe(o);
        }
}

// The float march drifts: a long ray at a small step towards the low x face
// takes its last samples a hair below 0 (here about -0.018 voxel) while some
// of the ray is still left. Trilinear sampling truncates that to the cell
// [0, 1]; such a sample must read the face, not extrapolate past it into a
// value above 1 (or below 0) whose table index lies outside the tables. The
// tables sit inside guard entries that would show such a read.
TEST(CastRay, TrilinearDriftBelowLowFaceReadsTheFace)
{
    TestVolume volume(128, 128, 1, 0.0f);
    for (int y = 0; y < 128; ++y)
        volume.at(0, y, 0) = 1.0f;
    const int guard = 64;
    std::vector<float> opacity(1024 + 2 * guard, 0.0f);
    std::vector<float> gradientOpacity(1024 + 2 * guard, 0.0f);
    std::vector<float> color(3 * (1024 + 2 * guard), 0.0f);
    for (int k = 0; k < 1024; ++k) {
        opacity[size_t(guard + k)] = 1.0f;
        gradientOpacity[size_t(guard + k)] = 1.0f;
        color[size_t(3 * (guard + k))] = float(k / 1023.0);
    }
    RayTables tables;
    tables.opacity = opacity.data() + guard;
    tables.gradientOpacity = gradientOpacity.data() + guard;
    tables.color = color.data() + 3 * guard;
    for (bool preshading : {false, true}) {
        RayOptions o = optionsFor(4, preshading, true, 0.017f);
        RayFrame frame = makeRayFrame(volume.view(), tables, o, Vector3(0, 0, 0));
        const unsigned char entry[3] = {255, 0, 0};
        const unsigned char exit[3] = {0, 6, 0};
        // The largest intensity along the ray is the face's 1.0.
        EXPECT_EQ(castRay(frame, entry, exit).r, 255) << describe(o);
    }
}

// A ray shorter than one step takes a single sample at its entry point. On a
// linear field trilinear interpolation is exact, and the three slopes differ,
// so a weight paired with the wrong corner (or nearest sampling) shows in
// both the intensity and the gradient magnitude.
TEST(CastRay, TrilinearSampleOfLinearField)
{
    TestVolume volume(8, 8, 8);
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const size_t i = size_t(x + 8 * (y + 8 * z));
                volume.values[i] = 0.02f * x + 0.04f * y + 0.08f * z;
                volume.magnitudes[i] = 0.08f * x + 0.02f * y + 0.04f * z;
            }
    const Ray ray = {{80, 100, 150}, {81, 100, 150}};
    const double sx = 80 * 8 / 255.0, sy = 100 * 8 / 255.0, sz = 150 * 8 / 255.0;
    const double value = 0.02 * sx + 0.04 * sy + 0.08 * sz;     // 0.552
    const double magnitude = 0.08 * sx + 0.02 * sy + 0.04 * sz; // 0.451
    TestTables tables;
    tables.rampColors();
    // Only a magnitude within two entries of the true one is opaque.
    tables.gradientOpacity.assign(1024, 0.0f);
    const int m = int(magnitude * 1023.0);
    for (int k = m - 2; k <= m + 2; ++k)
        tables.gradientOpacity[size_t(k)] = 1.0f;
    Result r = cast(volume, tables, optionsFor(4, false, true), ray);
    EXPECT_EQ(r.samples, 1u);
    EXPECT_NEAR(r.color.r, tableByte(tables, float(value), 0), 1);
}

// Accumulation corrects each opacity for the spacing of the samples and
// cuts the colour sum to a byte once, at the end. Opacity 0.75 at step 0.25
// gives a = 0.293, 0.207, 0.146, 0.104 over the four samples of one voxel,
// 0.75 in all, as one sample at step 1 would: 255 * 0.75 = 191.25 gives 191
// (189 if cut after every sample, 254 without the correction).
TEST(CastRay, AccumulateCorrectsOpacityForStepAndCutsAtTheEnd)
{
    TestVolume volume(255, 1, 1, 0.5f);
    TestTables tables;
    tables.fillOpacity([](float) { return 0.75f; });
    Result shaded = cast(volume, tables, optionsFor(3, true, false, 0.25f), {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(shaded.samples, 4u);
    EXPECT_EQ(shaded.color.r, 191);
    // Without preshading the scalar gathers 0.5 * 0.75.
    tables.rampColors();
    Result scalar = cast(volume, tables, optionsFor(3, false, false, 0.25f), {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(scalar.color.r, tableByte(tables, 0.375f, 0));
}

// A step size of 0 would never reach the exit point; like a negative one it
// takes no sample, and the ray gets the colour of a ray without samples.
TEST(CastRay, NonPositiveStepSizeTakesNoSample)
{
    TestVolume volume(16, 1, 1, 0.7f);
    TestTables tables;
    tables.rampColors();
    for (float stepSize : {0.0f, -1.0f})
        for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode) {
            Result r = cast(volume, tables, optionsFor(mode, false, true, stepSize), {{0, 0, 0}, {255, 0, 0}});
            EXPECT_EQ(r.samples, 0u) << stepSize << " " << mode;
            EXPECT_EQ(r.color.g, 127) << stepSize << " " << mode;
            EXPECT_EQ(r.color.b, 255) << stepSize << " " << mode;
        }
}

namespace {

// Tables inside guard entries of a colour that no in-range entry has, so a
// read outside the 1024 entries shows in the result.
struct GuardedTables {
    static const int guard = 4096;
    std::vector<float> opacity = std::vector<float>(1024 + 2 * guard, 0.0f);
    std::vector<float> gradientOpacity = std::vector<float>(1024 + 2 * guard, 1.0f);
    std::vector<float> color = std::vector<float>(3 * (1024 + 2 * guard), 0.5f);
    GuardedTables()
    {
        for (int k = 0; k < 1024; ++k)
            for (int c = 0; c < 3; ++c)
                color[size_t(3 * (guard + k) + c)] = c == 0 ? float(k / 1023.0) : 1.0f;
    }
    float& opacityAt(int k) { return opacity[size_t(guard + k)]; }
    RayTables view() const
    {
        RayTables t;
        t.opacity = opacity.data() + guard;
        t.gradientOpacity = gradientOpacity.data() + guard;
        t.color = color.data() + 3 * guard;
        return t;
    }
};

} // namespace

// Tables handed to the caster with entries outside [0, 1] (as the builders
// made them from close points before they clamped), one sample at step 1:
// an opacity of 48.8 makes the composited scalar 48.8 (entry 49,922), one of
// 2.44 the preshaded sum 622 (which wrapped to 110 in a byte), one of -5.33
// a negative sum and scalar. At step 0.5 the base 1 - 2.44 is negative and
// powf gives NaN. Indices stay inside the tables (entry 1023 above, 0 below
// and for NaN) and channels saturate at 255 and at 0 (also for NaN).
TEST(CastRay, OutOfRangeTableEntriesStayInsideTablesAndSaturate)
{
    TestVolume volume(255, 1, 1, 1.0f);
    const Ray ray = {{0, 0, 0}, {1, 0, 0}};
    struct Case {
        float opacity;
        bool preshading;
        float stepSize;
        int red; // expected
        int green;
    };
    const Case cases[] = {{48.8f, false, 1.0f, 255, 255}, {2.44f, true, 1.0f, 255, 255},
                          {-5.33f, true, 1.0f, 0, 0},     {-5.33f, false, 1.0f, 0, 255},
                          {2.44f, true, 0.5f, 0, 0},      {2.44f, false, 0.5f, 0, 255}};
    for (const Case& c : cases)
        for (bool trilinear : {false, true}) {
            GuardedTables tables;
            tables.opacityAt(1023) = c.opacity;
            RayOptions o = optionsFor(3, c.preshading, trilinear, c.stepSize);
            RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0, 0, 0));
            for (RayPath path : {RayPath::reference, RayPath::fast}) {
                RayColor color = castRay(frame, raySegmentFromBytes(frame, ray.entry, ray.exit), path);
                EXPECT_EQ(color.r, c.red) << c.opacity << " " << c.stepSize << " " << describe(o);
                EXPECT_EQ(color.g, c.green) << c.opacity << " " << c.stepSize << " " << describe(o);
            }
        }
}

namespace {

// The colour sum of an accumulate ray through constant material of opacity
// `opacity` and colour byte 255, step size 1: by the rule in force (float
// sum, one cut at the end) and by the old rule (cut after every sample).
struct AccumulateSums {
    double floatSum = 0.0;
    int truncatedSum = 0;
};

AccumulateSums accumulateSums(float opacity, int samples)
{
    AccumulateSums s;
    float acc = 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < samples; ++i) {
        const float a = (1.0f - powf(1.0f - opacity, 1.0f)) * (1.0f - acc);
        acc += a;
        sum = 255.0f * a + sum;
        s.truncatedSum = int(255.0f * a + float(s.truncatedSum));
    }
    s.floatSum = sum;
    return s;
}

} // namespace

// Accumulation converges as the step gets smaller: through 255 voxels of
// constant low opacity the image at step 0.25, 0.5 and 1 agrees within a few
// levels (the old cut after every sample gave far darker images at small
// steps, where each sample adds less than a level). At step 1 the result
// differs from the old rule only by the truncations it carried along.
TEST(CastRay, AccumulationConvergesAsTheStepShrinks)
{
    TestVolume volume(255, 1, 1, 0.5f);
    TestTables tables;
    tables.fillOpacity([](float) { return 0.02f; });
    const Ray ray = {{0, 0, 0}, {255, 0, 0}};
    int bytes[3];
    const float steps[3] = {0.25f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        Result r = cast(volume, tables, optionsFor(3, true, false, steps[i]), ray);
        bytes[i] = r.color.r;
        EXPECT_GT(bytes[i], 240) << steps[i];
    }
    EXPECT_LE(std::abs(bytes[0] - bytes[2]), 4);
    EXPECT_LE(std::abs(bytes[1] - bytes[2]), 4);

    // Step 1: 255 samples; the float sum's byte against the old rule.
    const AccumulateSums sums = accumulateSums(0.02f, 255);
    EXPECT_EQ(bytes[2], int(sums.floatSum));
    EXPECT_GE(bytes[2] - sums.truncatedSum, 0);
    EXPECT_LE(bytes[2] - sums.truncatedSum, 255);
    EXPECT_LT(sums.truncatedSum, 200); // the old rule lost more than 40 levels here
}

// A faint layer, each sample adding less than one level (0.002 x 255 =
// 0.51), stays visible: 40 samples give about 19 levels (0 by the old rule).
TEST(CastRay, FaintLayerBelowOneLevelPerSampleStaysVisible)
{
    TestVolume volume(255, 1, 1, 0.0f);
    for (int x = 100; x < 140; ++x)
        volume.at(x, 0, 0) = 0.5f;
    TestTables tables;
    tables.fillOpacity([](float v) { return v > 0.25f ? 0.002f : 0.0f; });
    Result r = cast(volume, tables, optionsFor(3, true, false, 1.0f), {{0, 0, 0}, {255, 0, 0}});
    const AccumulateSums sums = accumulateSums(0.002f, 40);
    EXPECT_EQ(sums.truncatedSum, 0);
    EXPECT_EQ(r.color.r, int(sums.floatSum));
    EXPECT_GE(r.color.r, 18);
}

namespace {

// Steps of the plain float march for a ray of `length` voxels at a fixed
// step: remaining = length, minus stepSize per step.
unsigned long long floatMarchSteps(float length, float stepSize)
{
    float remaining = length;
    unsigned long long steps = 0;
    while (remaining > 0.0f && steps < 100000000ull) {
        remaining -= stepSize;
        ++steps;
    }
    return steps;
}

} // namespace

// A ray of 3000 voxels at step 0.0001 starts with remaining = 3000 voxels,
// where a step is below half the float spacing (1/4096): the float count
// never moves, and the march ran for ever. It now counts on in double and
// ends after 30 million steps, on both paths. A ray where the float count
// moves takes exactly the steps of the plain float march.
TEST(CastRay, LongRayAtSmallStepEnds)
{
    TestVolume volume(3000, 1, 1, 0.0f);
    TestTables tables;
    tables.fillOpacity([](float v) { return v > 0.5f ? 1.0f : 0.0f; });
    RayOptions o = optionsFor(4, false, false, 0.0001f);
    RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0, 0, 0));
    const unsigned char entry[3] = {0, 0, 0}, exit[3] = {255, 0, 0};
    ASSERT_EQ(3000.0f - 0.0001f, 3000.0f);
    for (RayPath path : {RayPath::reference, RayPath::fast}) {
        RayCounters counters;
        selectRayCaster(o, path)(frame, raySegmentFromBytes(frame, entry, exit), counters);
        EXPECT_NEAR(double(counters.samples), 30000000.0, 2.0);
    }

    // 200 voxels at step 0.1: the float count moves (and drifts from 2,000 steps).
    TestVolume shorter(200, 1, 1, 0.0f);
    RayOptions p = optionsFor(4, false, false, 0.1f);
    RayFrame shortFrame = makeRayFrame(shorter.view(), tables.view(), p, Vector3(0, 0, 0));
    for (RayPath path : {RayPath::reference, RayPath::fast}) {
        RayCounters counters;
        selectRayCaster(p, path)(shortFrame, raySegmentFromBytes(shortFrame, entry, exit), counters);
        EXPECT_EQ(counters.samples, floatMarchSteps(200.0f, 0.1f));
    }
}

// The precise path's entry: float points at the byte positions and offset 0
// give the byte path's colour; an offset moves the first sample into the
// ray (here past a thin bright slab at the entry); the per-pixel offset is
// in [0, 1), fixed for a pixel and differs between neighbours.
TEST(CastRay, PreciseSegmentsAndOffsets)
{
    TestVolume volume(255, 1, 1, 0.1f);
    volume.at(0, 0, 0) = 0.9f;
    TestTables tables;
    tables.rampColors();
    const unsigned char entry[3] = {0, 0, 0}, exit[3] = {200, 0, 0};
    const float entryPoint[3] = {0.0f, 0.0f, 0.0f}, exitPoint[3] = {200.0f, 0.0f, 0.0f};
    for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode) {
        RayOptions o = optionsFor(mode, false, true, 1.0f);
        RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0, 0, 0));
        RayColor fromBytes = castRay(frame, entry, exit);
        RayColor fromPoints = castRay(frame, raySegmentFromPoints(entryPoint, exitPoint, 0.0f));
        EXPECT_EQ(fromBytes.r, fromPoints.r) << mode;
        EXPECT_EQ(fromBytes.b, fromPoints.b) << mode;
    }
    // MIP: the first sample at 0 reads the 0.9; offset 0.5 starts at 0.5,
    // which reads (0.9 + 0.1) / 2.
    RayOptions o = optionsFor(4, false, true, 1.0f);
    RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0, 0, 0));
    EXPECT_EQ(castRay(frame, raySegmentFromPoints(entryPoint, exitPoint, 0.0f)).r, tableByte(tables, 0.9f, 0));
    EXPECT_EQ(castRay(frame, raySegmentFromPoints(entryPoint, exitPoint, 0.5f)).r, tableByte(tables, 0.5f, 0));

    int differing = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float f = pixelSampleOffset(x, y);
            EXPECT_GE(f, 0.0f);
            EXPECT_LT(f, 1.0f);
            EXPECT_EQ(f, pixelSampleOffset(x, y));
            if (x > 0 && f != pixelSampleOffset(x - 1, y))
                ++differing;
        }
    EXPECT_GT(differing, 31 * 32 - 4);
}

// With smooth surfaces a lit sample's gradient opacity reads the length of
// the smoothed field's gradient, not the voxels' stored magnitudes (which
// follow the voxel layers a round surface crosses). A ramp of 0.04 a voxel
// along the ray has that gradient everywhere; its stored magnitudes are
// made wrong on purpose (0.3): a smooth ray must give the alpha of the
// same ray over the right magnitudes, a plain one must not.
TEST(CastRay, SmoothSurfacesTakeTheGradientOpacityFromTheFieldGradient)
{
    TestVolume wrong(16, 8, 8), right(16, 8, 8);
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                wrong.at(x, y, z) = right.at(x, y, z) = 0.1f + 0.04f * float(x);
    std::fill(wrong.magnitudes.begin(), wrong.magnitudes.end(), 0.3f);
    std::fill(right.magnitudes.begin(), right.magnitudes.end(), 0.04f);
    TestTables tables;
    tables.fillOpacity([](float) { return 0.1f; });
    for (int k = 0; k < 1024; ++k)
        tables.gradientOpacity[size_t(k)] = k / 1023.0 < 0.1 ? 0.25f : 0.75f;
    const Ray along = {{0, 128, 128}, {255, 128, 128}};
    RayOptions o = optionsFor(renderModeAccumulate, true, true);
    o.lighting = true;
    const Vector3 light = Vector3(-0.6f, 0.0f, 0.8f);
    const Result plainWrong = cast(wrong, tables, o, along, light);
    const Result plainRight = cast(right, tables, o, along, light);
    o.smoothSurfaces = true;
    const Result smoothWrong = cast(wrong, tables, o, along, light);
    const Result smoothRight = cast(right, tables, o, along, light);
    // Away from saturation: some opacity, far from full.
    EXPECT_GT(plainRight.color.a, 40);
    EXPECT_LT(plainWrong.color.a, 230);
    EXPECT_GT(int(plainWrong.color.a) - int(plainRight.color.a), 40);
    EXPECT_EQ(smoothWrong.color.a, plainRight.color.a);
    EXPECT_EQ(smoothRight.color.a, plainRight.color.a);
    EXPECT_EQ(smoothWrong.color.r, smoothRight.color.r);
}
