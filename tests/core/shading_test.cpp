/*
 * Pins down the arithmetic that lights a voxel: an ambient term plus the clamped cosine between
 * normal and light, the rotation of the light, the scaling of a table colour to 0..255, and the
 * gradient vector. The first tests compare against hand-computed numbers, one of them passing the
 * result of computeLightDirection on to shadeFromNormal. The last test loads a small volume from a
 * temporary file and compares two gradient routines voxel by voxel.
 */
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
