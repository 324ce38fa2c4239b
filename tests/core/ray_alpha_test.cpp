// The alpha of a ray and of the saved picture: the accumulated opacity in
// accumulate mode, 255 only where a sample contributed in MIP and average;
// the picture's colour unpremultiplied so that, flattened on black, it is
// the screen image again.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "RayFixtures.h"
#include "render/CastRay.h"
#include "render/RayImageFile.h"

namespace {

// A picture byte flattened on black: colour times alpha over 255, rounded.
int flattened(int colour, int alpha)
{
    return (colour * alpha + 127) / 255;
}

RayOptions optionsFor(int mode, bool preshading)
{
    RayOptions o;
    o.renderMode = RenderMode(mode);
    o.stepSize = 1.0f;
    o.trilinear = false;
    o.adaptiveStep = false;
    o.preshading = preshading;
    o.lighting = false;
    return o;
}

RayColor castThrough(const TestVolume& volume, const TestTables& tables, const RayOptions& options,
                     const unsigned char* entry, const unsigned char* exit)
{
    const RayFrame frame = makeRayFrame(volume.view(), tables.view(), options, Vector3(0, 0, 1));
    return castRay(frame, raySegmentFromBytes(frame, entry, exit), RayPath::reference);
}

// 16 voxels in a row, a slab of value 0.6 at x = 4..7 and 0 elsewhere; a
// ray along the row samples x = 0..15 once each, so the slab gives 4 samples.
TestVolume slabVolume()
{
    TestVolume volume(16, 1, 1, 0.0f);
    for (int x = 4; x < 8; ++x)
        volume.at(x, 0, 0) = 0.6f;
    return volume;
}

// Opacity 0.16 in the slab (1 - 0.84^4 = 0.502 accumulated, 128.04 of 255),
// 0 outside it; a constant colour (204, 102, 51) as bytes.
TestTables slabTables()
{
    TestTables tables;
    tables.fillOpacity([](float v) { return v > 0.3f ? 0.16f : 0.0f; });
    for (int k = 0; k < 1024; ++k) {
        tables.color[size_t(3 * k)] = 0.8f;
        tables.color[size_t(3 * k + 1)] = 0.4f;
        tables.color[size_t(3 * k + 2)] = 0.2f;
    }
    return tables;
}

const unsigned char alongEntry[3] = {0, 0, 0};
const unsigned char alongExit[3] = {255, 0, 0};

} // namespace

// Half-transparent slab, accumulate with preshading: alpha is the
// accumulated opacity as a byte, the screen colour is premultiplied by it,
// and the picture's colour is the table colour again (within rounding) and
// flattens back to the screen exactly.
TEST(RayAlpha, HalfTransparentSlabInAccumulateMode)
{
    const RayColor ray = castThrough(slabVolume(), slabTables(), optionsFor(3, true), alongEntry, alongExit);
    const double accumulated = 1.0 - std::pow(0.84, 4.0);
    EXPECT_EQ(ray.a, int(std::lround(255.0 * accumulated))); // 128
    const int table[3] = {204, 102, 51};
    const int screen[3] = {ray.r, ray.g, ray.b};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(screen[k], int(table[k] * accumulated)) << k;

    const unsigned char rgb[3] = {ray.r, ray.g, ray.b};
    const unsigned char alpha[1] = {ray.a};
    const std::vector<unsigned char> picture = rayImageRgba(rgb, alpha, 1, 1);
    ASSERT_EQ(picture.size(), 4u);
    EXPECT_EQ(picture[3], ray.a);
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(std::abs(int(picture[size_t(k)]) - table[k]), 1) << k;
        EXPECT_EQ(flattened(picture[size_t(k)], picture[3]), screen[k]) << k;
    }
}

// MIP and average: 255 where a sample of non-zero opacity was met (also a
// sample of value 0, which does not raise the maximum), 0 where none was;
// accumulate: 0 without a contribution. Colour and alpha 0 in the picture
// where alpha is 0.
TEST(RayAlpha, CoverageOfEveryMode)
{
    const TestVolume slab = slabVolume();
    TestTables none = slabTables();
    none.fillOpacity([](float) { return 0.0f; });
    TestTables zeroValuesToo = slabTables();
    zeroValuesToo.fillOpacity([](float) { return 0.05f; });
    const TestVolume empty(16, 1, 1, 0.0f);
    const unsigned char shortExit[3] = {60, 0, 0}; // x = 0..3, before the slab
    struct Case {
        const char* name;
        const TestVolume* volume;
        const TestTables* tables;
        const unsigned char* exit;
        int expected[3]; // modes 3, 4, 5
    };
    const TestTables slabbed = slabTables();
    const Case cases[] = {
        {"through the slab", &slab, &slabbed, alongExit, {128, 255, 255}},
        {"before the slab", &slab, &slabbed, shortExit, {0, 0, 0}},
        {"transparent tables", &slab, &none, alongExit, {0, 0, 0}},
        {"only value 0, opaque a little", &empty, &zeroValuesToo, alongExit, {143, 255, 255}},
    };
    for (const Case& c : cases)
        for (int mode = 3; mode <= 5; ++mode)
            for (bool preshading : {false, true}) {
                const RayColor ray = castThrough(*c.volume, *c.tables, optionsFor(mode, preshading), alongEntry, c.exit);
                EXPECT_EQ(ray.a, c.expected[mode - 3]) << c.name << " mode " << mode << " preshading " << preshading;
                const unsigned char rgb[3] = {ray.r, ray.g, ray.b};
                const std::vector<unsigned char> picture = rayImageRgba(rgb, &ray.a, 1, 1);
                if (ray.a == 0) {
                    EXPECT_EQ(picture, std::vector<unsigned char>(4, 0)) << c.name << " mode " << mode;
                }
            }
}

// Every colour byte with every alpha byte: flattened on black the stored
// byte gives the screen byte wherever the screen byte is at most the alpha,
// and the nearest reachable byte (the alpha itself) above it.
TEST(RayAlpha, UnpremultipliedByteFlattensBackToTheScreen)
{
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const int u = unpremultipliedByte((unsigned char)c, (unsigned char)a);
            if (a == 0)
                ASSERT_EQ(u, 0) << c;
            else
                ASSERT_EQ(flattened(u, a), c <= a ? c : a) << "colour " << c << " alpha " << a;
        }
}

// Real rays through a noisy volume (accumulate with preshading, lit and
// unlit; MIP and average with preshading): the picture flattened on black
// differs from the screen by at most one level anywhere, and the rays cover
// a wide spread of partial alphas.
TEST(RayAlpha, FlattenedPictureEqualsTheScreen)
{
    std::mt19937 random(5);
    TestVolume volume(12, 10, 9);
    for (float& value : volume.values)
        value = float(random() % 1000) / 999.0f;
    for (float& magnitude : volume.magnitudes)
        magnitude = float(random() % 1000) / 999.0f;
    TestTables tables;
    tables.rampColors();
    tables.fillOpacity([](float v) { return 0.25f * v; });
    struct Case {
        int mode;
        bool lighting;
    };
    const Case cases[] = {{3, false}, {3, true}, {4, false}, {5, true}};
    for (const Case& c : cases) {
        RayOptions options = optionsFor(c.mode, true);
        options.lighting = c.lighting;
        options.trilinear = true;
        options.stepSize = 0.7f;
        std::vector<unsigned char> rgb, alpha;
        for (int x = 0; x < 256; x += 15)
            for (int y = 0; y < 256; y += 15) {
                const unsigned char entry[3] = {(unsigned char)x, (unsigned char)y, 0};
                const unsigned char exit[3] = {(unsigned char)(255 - y), (unsigned char)x, 255};
                const RayColor ray = castThrough(volume, tables, options, entry, exit);
                rgb.insert(rgb.end(), {ray.r, ray.g, ray.b});
                alpha.push_back(ray.a);
            }
        const int n = int(alpha.size());
        const std::vector<unsigned char> picture = rayImageRgba(rgb.data(), alpha.data(), n, 1);
        int largest = 0, partial = 0;
        for (int i = 0; i < n; ++i) {
            partial += alpha[size_t(i)] > 20 && alpha[size_t(i)] < 235;
            for (int k = 0; k < 3; ++k) {
                const int back = flattened(picture[size_t(4 * i + k)], picture[size_t(4 * i + 3)]);
                largest = std::max(largest, std::abs(back - int(rgb[size_t(3 * i + k)])));
            }
        }
        EXPECT_LE(largest, 1) << "mode " << c.mode;
        if (c.mode == 3) {
            EXPECT_GT(partial, n / 2) << "mode 3";
        }
    }
}
