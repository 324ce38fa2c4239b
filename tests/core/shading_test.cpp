#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RayFixtures.h"
#include "TestFiles.h"
#include "render/Shading.h"
#include "volume/Volume.h"

namespace {
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

TEST(Shading, ShadeCases)
{
    struct Case {
        float normal[3];
        float light[3];
        float shade;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 1}, 1.2f},           // facing the light: ambient + 1
        {{0, 0, 3}, {0, 0, 1}, 1.2f},           // the normal is renormalised
        {{0, 0, -1}, {0, 0, 1}, 0.2f},          // facing away: ambient only
        {{0, 0, 0}, {0, 0, 1}, 0.2f},           // no direction: ambient, no NaN
        {{1, 0, 0}, {0, 0, 1}, 0.2f},           // grazing: d = 0
        {{0, 0, 1}, {0, 0, 0}, 0.2f},           // no light direction
    };
    for (const Case& c : cases) {
        // The ambient of 0.2 is the floor seen in the table. Without renormalising, the second
        // case would give 0.2 + 3 = 3.2.
        float shade = shadeFromNormal(c.normal, Vector3(c.light[0], c.light[1], c.light[2]), 0.2f);
        EXPECT_FLOAT_EQ(shade, c.shade) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
    }
}

// "Fill light": the key counts keyLightWeight, the ambient term comes from
// the eye, so a surface seen edge-on gets neither the fill nor (where the
// key does not reach it) any light, and one facing the viewer gets the
// whole ambient term.
TEST(Shading, KeyAndFillCases)
{
    const Vector3 key = Vector3(-0.6f, 0.0f, 0.8f);
    const Vector3 eye = Vector3(0.0f, 0.0f, 1.0f);
    struct Case {
        float normal[3];
        double shade;
    };
    const Case cases[] = {
        {{0, 0, 1}, keyLightWeight * 0.8 + 0.2},  // facing the viewer: both
        {{0, 0, 5}, keyLightWeight * 0.8 + 0.2},  // the normal is renormalised
        {{-0.6f, 0, 0.8f}, keyLightWeight + 0.16}, // facing the key
        {{1, 0, 0}, 0.0},                          // edge-on, away from the key: dark
        {{-1, 0, 0}, keyLightWeight * 0.6},        // edge-on towards the key: the key alone
        {{0.8f, 0, 0.6f}, 0.12},                   // away from the key, towards the eye: the fill alone
        {{0, 0, -1}, 0.0},                         // facing away from both
        {{0, 0, 0}, 0.2},                          // no direction: the ambient term, no NaN
    };
    for (const Case& c : cases)
        EXPECT_NEAR(shadeFromKeyAndFill(c.normal, key, eye, 0.2f), c.shade, 1e-6)
            << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
    // With the ambient term 0 the key alone.
    const float facing[3] = {0, 0, 1};
    EXPECT_NEAR(shadeFromKeyAndFill(facing, key, eye, 0.0f), keyLightWeight * 0.8, 1e-6);
}

TEST(Shading, StartLightWithIdentityRotation)
{
    Vector3 lightDir = computeLightDirection(Vector3(0, 3, 5), identity);
    const float normal[3] = {0, 0, 1};
    EXPECT_NEAR(shadeFromNormal(normal, lightDir, 0.2f), 0.2 + 5.0 / std::sqrt(34.0), 1e-6);
}

TEST(Shading, LightRotationTurnsTheLight)
{
    // 90 degrees about z, column-major: x -> y, y -> -x.
    const float rotZ[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Vector3 lightDir = computeLightDirection(Vector3(0, 3, 5), rotZ);
    // (0, 3, 5) has length sqrt(34) and turns to (-3, 0, 5). Reading the matrix row by row would
    // give +3 in x, so the sign tells the two conventions apart.
    EXPECT_NEAR(lightDir.getX(), -3.0 / std::sqrt(34.0), 1e-6);
    EXPECT_NEAR(lightDir.getY(), 0.0, 1e-6);
    EXPECT_NEAR(lightDir.getZ(), 5.0 / std::sqrt(34.0), 1e-6);
    Vector3 none = computeLightDirection(Vector3(0, 0, 0), identity);
    // A zero vector has to stay zero; dividing by its length would give NaN, which fails this
    // comparison.
    EXPECT_EQ(none.magnitude(), 0.0f);
}

TEST(Shading, PreshadedColorSaturatesAndTruncates)
{
    std::vector<float> table(3072, 1.0f);
    table[3 * 1023 + 0] = 1.0f;
    table[3 * 1023 + 1] = 0.5f;
    table[3 * 1023 + 2] = 0.0f;
    int color[3];
    // Scalar 1 picks the last entry, 1023: 1.0 * 1.2 * 255 = 306 saturates at 255, and 0.5 * 1.2 *
    // 255 = 153.
    preshadeColor(table.data(), 1.0f, 1.2f, color);
    EXPECT_EQ(color[0], 255);
    EXPECT_EQ(color[1], 153);
    EXPECT_EQ(color[2], 0);
    preshadeColor(table.data(), 0.3f, 0.2f, color); // white entry
    EXPECT_EQ(color[0], 51);
    EXPECT_EQ(color[1], 51);
    EXPECT_EQ(color[2], 51);
}

TEST(Shading, GradientVectorMatchesVolume)
{
    // Includes a flat patch (cancelling differences) and the border.
    const int w = 7, h = 6, d = 5;
    std::vector<uint16_t> samples;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                samples.push_back(x >= 3 && y >= 2 && z >= 2 ? 2000 : uint16_t((x * 613 + y * 211 + z * 997) % 4096));
    TempDir dir;
    writeDatFile(dir.file("g.dat"), w, h, d, samples);
    Volume volume;
    volume.load(dir.file("g.dat"));
    ASSERT_EQ(volume.getWidth(), w);

    RayVolume view;
    view.values = volume.getVoxelData();
    view.gradientMagnitudes = volume.getGradientMagnitudeData();
    view.width = w;
    view.height = h;
    view.depth = d;
    int zeros = 0;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Vector3 expected = volume.getGradientVector(x, y, z);
                float actual[3];
                gradientVectorAt(view, x, y, z, actual);
                EXPECT_EQ(actual[0], expected.getX());
                EXPECT_EQ(actual[1], expected.getY());
                EXPECT_EQ(actual[2], expected.getZ());
                zeros += actual[0] == 0 && actual[1] == 0 && actual[2] == 0;
            }
    // The patch holds 4 * 4 * 3 = 48 voxels, too few to pass the bound of 84 alone, so border
    // voxels must count too.
    EXPECT_GT(zeros, 2 * w * h); // border and the flat patch
}

namespace {

// A 7 x 6 x 5 grid of values from f(x, y, z), in the ray frame's order.
struct FieldGrid {
    std::vector<float> values;
    RayVolume volume;
    template <class F>
    explicit FieldGrid(F f, int width = 7, int height = 6, int depth = 5)
    {
        for (int z = 0; z < depth; ++z)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    values.push_back(f(float(x), float(y), float(z)));
        volume.values = values.data();
        volume.gradientMagnitudes = values.data();
        volume.width = width;
        volume.height = height;
        volume.depth = depth;
    }
};

} // namespace

// "Smooth surfaces" normals: the smoothed derivative gives a ramp's slope at
// every voxel, the border ones included, and a parabola's exact derivative
// inside; an axis one voxel thick gives 0.
TEST(Shading, FieldGradientIsTheSlopeEverywhere)
{
    const FieldGrid ramp([](float x, float y, float z) { return 0.01f * x - 0.02f * y + 0.03f * z + 0.2f; });
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                float g[3];
                fieldGradientAt(ramp.volume, x, y, z, g);
                EXPECT_NEAR(g[0], 0.01f, 1e-6f) << x << y << z;
                EXPECT_NEAR(g[1], -0.02f, 1e-6f) << x << y << z;
                EXPECT_NEAR(g[2], 0.03f, 1e-6f) << x << y << z;
            }
    const FieldGrid parabola([](float x, float, float) { return 0.01f * (x - 1.5f) * (x - 1.5f); });
    for (int x = 2; x <= 4; ++x) {
        float g[3];
        fieldGradientAt(parabola.volume, x, 3, 2, g);
        EXPECT_NEAR(g[0], 0.02f * (float(x) - 1.5f), 1e-6f) << x;
    }
    const FieldGrid slab([](float x, float, float) { return 0.1f * x; }, 7, 6, 1);
    float g[3];
    fieldGradientAt(slab.volume, 3, 2, 0, g);
    EXPECT_EQ(g[2], 0.0f);
    EXPECT_NEAR(g[0], 0.1f, 1e-6f);
}

// A surface whose voxels carry noise: a ramp along z with a wobble of a
// few hundredths that turns single voxels' central differences sideways.
// Over a cell the normal of the interpolated field stays within a few
// degrees of the surface's own; the blend of the corners' unit vectors, in
// which each voxel's noise gets a full vote, swings three times as far
// (about 9 degrees near one corner). Weights at the cell's centre and near
// two corners.
TEST(Shading, FieldNormalFollowsTheSurfaceNotTheNoise)
{
    const FieldGrid noisy([](float x, float y, float z) {
        const int i = int(x) * 7 + int(y) * 3 + int(z) * 5;
        const float wobble = i % 3 == 0 ? 0.012f : (i % 3 == 1 ? -0.009f : 0.004f);
        return 0.02f * z + 0.2f + wobble;
    });
    const float points[][3] = {{0.5f, 0.5f, 0.5f}, {0.1f, 0.8f, 0.3f}, {0.9f, 0.2f, 0.6f}};
    const auto degreesFromMinusZ = [](const float* n) {
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        return std::acos(-n[2] / length) * 180.0f / 3.14159265f;
    };
    float worstUnitBlend = 0.0f;
    for (const auto& p : points) {
        float weights[8];
        for (int k = 0; k < 8; ++k)
            weights[k] = ((k & 4) ? p[0] : 1.0f - p[0]) * ((k & 2) ? p[1] : 1.0f - p[1]) *
                         ((k & 1) ? p[2] : 1.0f - p[2]);
        float field[3];
        fieldNormalAt<true>(noisy.volume, 2, 2, 2, 3, 3, 3, weights, field);
        EXPECT_LT(degreesFromMinusZ(field), 4.5f) << p[0] << " " << p[1] << " " << p[2];
        float blend[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 8; ++k) {
            float unit[3];
            gradientVectorAt(noisy.volume, 2 + (k >> 2), 2 + ((k >> 1) & 1), 2 + (k & 1), unit);
            for (int a = 0; a < 3; ++a)
                blend[a] += weights[k] * unit[a];
        }
        worstUnitBlend = std::max(worstUnitBlend, degreesFromMinusZ(blend));
    }
    EXPECT_GT(worstUnitBlend, 7.0f);
}

// The field normal of every cell of a noisy grid, the cells far from the
// border (taken on a shortcut without clamps) and those near it alike, is
// bit for bit the corner-order blend of the corners' fieldGradientAt.
TEST(Shading, FieldNormalIsTheBlendOfTheCornerGradientsInEveryCell)
{
    const FieldGrid noisy(
        [](float x, float y, float z) {
            const unsigned i = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(z) * 83492791u;
            return 0.3f + 0.05f * x - 0.02f * y * y / 8.0f + 0.01f * z + float(i % 97) / 4000.0f;
        },
        9, 8, 7);
    int interior = 0;
    for (int z = 0; z + 1 < 7; ++z)
        for (int y = 0; y + 1 < 8; ++y)
            for (int x = 0; x + 1 < 9; ++x) {
                const float p[3] = {0.3f + 0.05f * float(x % 3), 0.7f - 0.1f * float(y % 4), 0.45f};
                float weights[8];
                for (int k = 0; k < 8; ++k)
                    weights[k] = ((k & 4) ? p[0] : 1.0f - p[0]) * ((k & 2) ? p[1] : 1.0f - p[1]) *
                                 ((k & 1) ? p[2] : 1.0f - p[2]);
                float normal[3];
                fieldNormalAt<true>(noisy.volume, x, y, z, x + 1, y + 1, z + 1, weights, normal);
                float sum[3] = {0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 8; ++k) {
                    float g[3];
                    fieldGradientAt(noisy.volume, x + (k >> 2), y + ((k >> 1) & 1), z + (k & 1), g);
                    for (int a = 0; a < 3; ++a)
                        sum[a] += weights[k] * g[a];
                }
                for (int a = 0; a < 3; ++a)
                    EXPECT_EQ(normal[a], -sum[a]) << "cell " << x << " " << y << " " << z << " axis " << a;
                interior += x >= 2 && y >= 2 && z >= 2 && x + 3 < 9 && y + 3 < 8 && z + 3 < 7;
            }
    EXPECT_GE(interior, 8);
}

// Exact colours keep the fraction that the byte rule cuts, saturate the same.
TEST(Shading, ExactColorKeepsTheFraction)
{
    std::vector<float> table(3072, 0.5f);
    float exact[3];
    int bytes[3];
    preshadeColorExact(table.data(), 0.3f, 1.1f, exact);
    preshadeColor(table.data(), 0.3f, 1.1f, bytes);
    EXPECT_FLOAT_EQ(exact[0], 0.5f * 255.0f * 1.1f);
    EXPECT_EQ(bytes[0], 140);
    preshadeColorExact(table.data(), 0.3f, 2.5f, exact);
    EXPECT_EQ(exact[1], 255.0f);
    preshadeColorExact(table.data(), 0.3f, std::nanf(""), exact);
    EXPECT_EQ(exact[2], 0.0f);
}
