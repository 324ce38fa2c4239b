#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RayFixtures.h"
#include "render/CastRay.h"

namespace {

struct Ray {
    unsigned char entry[3];
    unsigned char exit[3];
};

RayOptions optionsFor(int mode, bool preshading, bool trilinear = false, float stepSize = 1.0f)
{
    RayOptions o;
    o.renderMode = mode;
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
    r.samples = 0;
    r.color = selectRayCaster(options)(frame, ray.entry, ray.exit, r.samples);
    return r;
}

// The colour-table byte of channel k for intensity v, as the result rule forms it.
int tableByte(const TestTables& tables, float v, int k)
{
    return int(tables.color[size_t(3 * int(v * 1023.0f) + k)] * 255.0f);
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
    for (int mode = 3; mode <= 5; ++mode)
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
// step size 0.5 samples exactly every 0.25 voxel: 2.5 must read voxel 3,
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
    Result r = cast(volume, tables, optionsFor(5, false, false, 0.5f), ray);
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

// Samples lie stepSize^2 voxels apart: at 2.0 a ray of 16 voxels takes 4
// samples at 0, 4, 8 and 12, so the maximum is the value at 12.
TEST(CastRay, StepSizeTwoSamplesEveryFourVoxels)
{
    TestVolume volume(255, 1, 1, 0.0f);
    for (int x = 0; x < 32; ++x)
        volume.at(x, 0, 0) = float(x) / 32.0f;
    TestTables tables;
    tables.rampColors();
    for (bool trilinear : {false, true}) {
        Result r = cast(volume, tables, optionsFor(4, false, trilinear, 2.0f), {{0, 0, 0}, {16, 0, 0}});
        EXPECT_EQ(r.samples, 4u);
        EXPECT_EQ(r.color.r, tableByte(tables, 12.0f / 32.0f, 0));
    }
}

// A flat volume has no gradient anywhere: lit samples get the ambient term
// only, in both sampling modes, and no NaN reaches the colour.
TEST(CastRay, ZeroNormalShadesWithAmbientTerm)
{
    TestVolume volume(5, 4, 4, 0.6f);
    TestTables tables;
    for (int mode = 3; mode <= 5; ++mode)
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
// takes its last samples a hair below 0 (here about -0.013 voxel) while some
// of the ray is still left. Trilinear sampling truncates that to the cell
// [0, 1]; such a sample must read the face, not extrapolate past it into a
// value above 1 (or below 0) whose table index lies outside the tables. The
// tables sit inside guard entries that would show such a read.
TEST(CastRay, TrilinearDriftBelowLowFaceReadsTheFace)
{
    TestVolume volume(128, 1, 1, 0.0f);
    volume.at(0, 0, 0) = 1.0f;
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
        RayOptions o = optionsFor(4, preshading, true, 0.1f);
        RayFrame frame = makeRayFrame(volume.view(), tables, o, Vector3(0, 0, 0));
        unsigned long long samples = 0;
        const unsigned char entry[3] = {204, 0, 0};
        const unsigned char exit[3] = {0, 0, 0};
        // The largest intensity along the ray is the face's 1.0.
        EXPECT_EQ(selectRayCaster(o)(frame, entry, exit, samples).r, 255) << describe(o);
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

// Accumulation corrects each opacity for the step factor and cuts the colour
// to whole bytes after every sample. Opacity 0.5 at h = 0.5 gives a = 0.293,
// 0.207, 0.146, 0.104 over the four samples of one voxel: 74, 126, 163, 189
// (191 if cut only at the end, 239 without the correction).
TEST(CastRay, AccumulateCorrectsOpacityForStepAndCutsEverySample)
{
    TestVolume volume(255, 1, 1, 0.5f);
    TestTables tables;
    tables.fillOpacity([](float) { return 0.5f; });
    Result shaded = cast(volume, tables, optionsFor(3, true, false, 0.5f), {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(shaded.samples, 4u);
    EXPECT_EQ(shaded.color.r, 189);
    // Without preshading the scalar gathers 0.5 * 0.75.
    tables.rampColors();
    Result scalar = cast(volume, tables, optionsFor(3, false, false, 0.5f), {{0, 0, 0}, {1, 0, 0}});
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
        for (int mode = 3; mode <= 5; ++mode) {
            Result r = cast(volume, tables, optionsFor(mode, false, true, stepSize), {{0, 0, 0}, {255, 0, 0}});
            EXPECT_EQ(r.samples, 0u) << stepSize << " " << mode;
            EXPECT_EQ(r.color.g, 127) << stepSize << " " << mode;
            EXPECT_EQ(r.color.b, 255) << stepSize << " " << mode;
        }
}
