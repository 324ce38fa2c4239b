// The fast path (threads, empty-space skipping, early ray termination,
// corner gradients computed together) against the reference path, byte for byte
// in the image and in its alpha (an early stop must leave both final),
// over a table of cases: every mode with every shading choice, adaptive
// steps and trilinear sampling on and off, refinement on and off, views
// (oblique, clipped, zoomed, straight at step 0.6), two transfer functions
// and three volumes. Small volumes and frames show the same as large ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "RayFixtures.h"
#include "hwy/targets.h"
#include "render/CellGradients.h"
#include "render/FastCast.h"
#include "render/FastPath.h"
#include "render/FrameCast.h"
#include "render/ImageLoop.h"
#include "render/Shading.h"
#include "render/VolumeRays.h"
#include "base/ThreadPool.h"
#include "volume/Volume.h"

namespace {

const int frameSize = 32;

// A volume with empty space: two shells and a dense core, zero elsewhere;
// the box's corners hold bricks whose magnitudes are all 0 (flat bricks,
// which adaptive steps cross without reading).
TestVolume shellVolume()
{
    TestVolume v(38, 34, 30);
    for (int z = 0; z < v.depth; ++z)
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) {
                const float dx = (x - 18.5f) / 14.0f, dy = (y - 16.5f) / 12.0f, dz = (z - 14.5f) / 10.0f;
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                float value = 0.0f;
                if (r < 0.3f)
                    value = 0.9f;
                else if (r > 0.6f && r < 0.75f)
                    value = 0.45f + 0.05f * float((x + y + z) % 3);
                v.at(x, y, z) = value;
            }
    return v;
}

// The shells in a faint haze: the space between them is transparent under
// the transparent tables but nowhere flat, so adaptive steps read the
// magnitude of every sample there for the spacing it sets (as in a scan's
// noise around the body). Its values are read from 16-bit samples and its
// magnitudes from bricks, as a loaded volume's whose floats are made on
// demand, a few samples above 4095 (which stand for 1).
TestVolume hazyVolume()
{
    std::mt19937 random(5);
    TestVolume v = shellVolume();
    for (float& value : v.values)
        if (value == 0.0f)
            value = float(random() % 200) / 999.0f;
    v.quantizeToSamples();
    for (size_t i = 0; i < v.samples.size(); i += 97)
        if (v.samples[i] > 3600) {
            v.samples[i] = uint16_t(4096 + i % 50000);
            v.values[i] = 1.0f;
        }
    return v;
}

// A noisy volume: every voxel random.
TestVolume noisyVolume()
{
    std::mt19937 random(11);
    TestVolume v(19, 23, 17);
    for (float& value : v.values)
        value = float(random() % 1000) / 999.0f;
    return v;
}

// Gradient magnitudes from central differences, as a load computes them
// (border voxels 0), so the gradient-opacity table and adaptive steps act.
void fillMagnitudes(TestVolume& v)
{
    for (int z = 0; z < v.depth; ++z)
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) {
                float g[3] = {0, 0, 0};
                float m = 0.0f;
                if (x > 0 && y > 0 && z > 0 && x < v.width - 1 && y < v.height - 1 && z < v.depth - 1) {
                    g[0] = v.at(x + 1, y, z) - v.at(x - 1, y, z);
                    g[1] = v.at(x, y + 1, z) - v.at(x, y - 1, z);
                    g[2] = v.at(x, y, z + 1) - v.at(x, y, z - 1);
                    m = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * 0.8f;
                }
                v.magnitudes[size_t(x + v.width * (y + v.height * z))] = m;
            }
}

// Large transparent ranges, or nearly opaque everywhere. The transparent
// tables also give the flattest gradients an opacity of 0: with smooth
// surfaces a lit sample takes its gradient opacity from its normal, not
// from the stored magnitude, so no walk may rule it out by that magnitude.
TestTables transparentTables()
{
    TestTables t;
    t.rampColors();
    t.fillOpacity([](float v) { return v < 0.3f || (v > 0.55f && v < 0.7f) ? 0.0f : v * 0.5f; });
    for (int k = 0; k < 1024; ++k)
        t.gradientOpacity[size_t(k)] = k < 60 ? 0.0f : std::min(1.0f, 0.2f + float(k) / 300.0f);
    return t;
}

TestTables opaqueTables()
{
    TestTables t;
    t.rampColors();
    t.fillOpacity([](float v) { return 0.85f + 0.15f * v; });
    return t;
}

struct View {
    const char* name;
    float turnY, turnX; // degrees
    float distance;     // camera distance from the box centre, box size 1
    float field;        // width of the image plane at distance 1
    float clipLow[3], clipHigh[3];
    float stepSize;
};

const View views[] = {
    {"oblique", 35.0f, 20.0f, 2.6f, 0.6f, {0, 0, 0}, {1, 1, 1}, 1.0f},
    {"clipped", -50.0f, 30.0f, 2.6f, 0.6f, {0.2f, 0.0f, 0.35f}, {1.0f, 0.7f, 0.9f}, 1.0f},
    // So close that neighbouring pixels share their bytes and reuse rays.
    {"zoomed", 10.0f, -15.0f, 1.1f, 0.03f, {0, 0, 0}, {1, 1, 1}, 1.0f},
    {"straight", 0.0f, 0.0f, 2.6f, 0.8f, {0, 0, 0}, {1, 1, 1}, 0.6f},
};

// Entry and exit points of a perspective camera looking at the unit box of
// normalised positions [0, 1]^3 (cut to the clip ranges), per pixel: as
// bytes (entry RGBA, exit RGB) like the box passes give them and as voxel
// coordinates with coverage bytes for the precise path.
struct RayImage {
    std::vector<unsigned char> entry, exit;
    std::vector<float> entryPoints, exitPoints;
    std::vector<unsigned char> coverage;
};

RayImage castCamera(const View& view, const TestVolume& volume)
{
    RayImage r;
    const size_t pixels = size_t(frameSize) * frameSize;
    r.entry.assign(pixels * 4, 0);
    r.exit.assign(pixels * 3, 0);
    r.entryPoints.assign(pixels * 3, 0.0f);
    r.exitPoints.assign(pixels * 3, 0.0f);
    r.coverage.assign(pixels, 0);
    const double a = view.turnY * M_PI / 180.0, b = view.turnX * M_PI / 180.0;
    // Camera frame: looks along -z' of a frame turned about y, then x.
    auto turn = [&](const double* v, double* out) {
        const double x1 = std::cos(a) * v[0] + std::sin(a) * v[2];
        const double z1 = -std::sin(a) * v[0] + std::cos(a) * v[2];
        out[0] = x1;
        out[1] = std::cos(b) * v[1] - std::sin(b) * z1;
        out[2] = std::sin(b) * v[1] + std::cos(b) * z1;
    };
    const double back[3] = {0, 0, view.distance};
    double eye[3];
    turn(back, eye);
    const int n[3] = {volume.width, volume.height, volume.depth};
    for (int py = 0; py < frameSize; ++py)
        for (int px = 0; px < frameSize; ++px) {
            const double local[3] = {((px + 0.5) / frameSize - 0.5) * view.field,
                                     ((py + 0.5) / frameSize - 0.5) * view.field, -1.0};
            double d[3];
            turn(local, d);
            double o[3] = {eye[0] + 0.5, eye[1] + 0.5, eye[2] + 0.5};
            double t0 = 0.0, t1 = 1e30;
            for (int k = 0; k < 3; ++k) {
                const double lo = view.clipLow[k], hi = view.clipHigh[k];
                if (std::fabs(d[k]) < 1e-12) {
                    if (o[k] < lo || o[k] > hi)
                        t1 = -1.0;
                    continue;
                }
                double ta = (lo - o[k]) / d[k], tb = (hi - o[k]) / d[k];
                if (ta > tb)
                    std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
            }
            if (t1 <= t0)
                continue;
            const size_t p = size_t(py * frameSize + px);
            r.coverage[p] = 1;
            r.entry[p * 4 + 3] = 255;
            for (int k = 0; k < 3; ++k) {
                const double in = std::min(1.0, std::max(0.0, o[k] + d[k] * t0));
                const double out = std::min(1.0, std::max(0.0, o[k] + d[k] * t1));
                r.entry[p * 4 + size_t(k)] = (unsigned char)std::lround(in * 255.0);
                r.exit[p * 3 + size_t(k)] = (unsigned char)std::lround(out * 255.0);
                r.entryPoints[p * 3 + size_t(k)] = float(in * n[k]);
                r.exitPoints[p * 3 + size_t(k)] = float(out * n[k]);
            }
        }
    return r;
}

struct Shading {
    const char* name;
    bool preshading, lighting;
    // "Smooth surfaces": normals of the interpolated field, exact colours.
    bool smooth;
    // "Fill light": the key and the fill from the eye (fillEye below).
    bool fill = false;
};

const Shading shadings[] = {{"scalar", false, false, false},
                            {"preshaded", true, false, false},
                            {"lit", true, true, false},
                            {"lit smooth", true, true, true},
                            {"lit smooth, key and fill", true, true, true, true},
                            {"lit, key and fill", true, true, false, true}};

// The fill light's direction of the frames with "Fill light" (a frame
// without it keeps none).
const Vector3 fillEye = Vector3(-0.3f, 0.2f, 0.9f).normalized();

// Sets a thread count for the test's life and restores the previous one.
struct Threads {
    int previous;
    explicit Threads(int count) : previous(threadCount()) { setThreadCount(count); }
    ~Threads() { setThreadCount(previous); }
};

// Runs body(name) once for each instruction set that the fast walk is
// compiled for and this processor has, with the walk dispatched to it.
template <class Body>
void forEachInstructionSet(Body body)
{
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        body(std::string(hwy::TargetName(target)));
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The whole table on one instruction set of the fast walk.
void expectSameBytesOverTheTable(const std::string& instructionSet)
{
    SCOPED_TRACE(instructionSet);
    Threads threads(4);
    TestVolume volumes[3] = {shellVolume(), noisyVolume(), hazyVolume()};
    TestTables tableSets[2] = {transparentTables(), opaqueTables()};
    const char* volumeNames[3] = {"shell", "noisy", "hazy"};
    const char* tableNames[2] = {"transparent", "opaque"};
    RayCounters fastTotals;
    long long reused = 0;
    int frames = 0;
    // Frames with bricks that are empty and flat (magnitudes all 0).
    int flatFrames = 0;
    // Adaptive frames with bricks that are empty but not flat.
    int hazyFrames = 0;
    // Pixels whose alpha is neither 0 nor 255 (accumulate only).
    long long partialAlphas = 0;
    for (int vi = 0; vi < 3; ++vi) {
        fillMagnitudes(volumes[vi]);
        // The volume read from samples reads its magnitudes in bricks too.
        if (!volumes[vi].samples.empty())
            volumes[vi].brickMagnitudes();
        FastPathCache cache;
        for (const View& view : views) {
            const RayImage rays = castCamera(view, volumes[vi]);
            long long covered = 0;
            for (unsigned char c : rays.coverage)
                covered += c;
            for (int ti = 0; ti < 2; ++ti)
                for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode)
                    for (const Shading& shading : shadings)
                        for (bool adaptive : {false, true})
                            for (bool trilinear : {false, true})
                                for (bool refinement : {false, true}) {
                                    RayOptions o;
                                    o.renderMode = RenderMode(mode);
                                    o.stepSize = view.stepSize;
                                    o.trilinear = trilinear;
                                    o.adaptiveStep = adaptive;
                                    o.preshading = shading.preshading;
                                    o.lighting = shading.lighting;
                                    o.smoothSurfaces = shading.smooth;
                                    o.fillLight = shading.fill;
                                    const RayFrame reference = makeRayFrame(
                                        volumes[vi].view(), tableSets[ti].view(), o,
                                        Vector3(0.4f, 0.6f, 0.7f).normalized(), fillEye);
                                    RayFrame fast = reference;
                                    prepareFastPath(fast, cache, nullptr);
                                    const size_t brickCount = size_t(fast.bricksX) * fast.bricksY * fast.bricksZ;
                                    flatFrames += std::count(fast.emptyBricks, fast.emptyBricks + brickCount, 3) > 0;
                                    hazyFrames += adaptive &&
                                                  std::count(fast.emptyBricks, fast.emptyBricks + brickCount, 1) > 0;
                                    const size_t bytes = size_t(frameSize) * frameSize * 3;
                                    std::vector<unsigned char> expected(bytes, 1), actual(bytes, 2);
                                    std::vector<unsigned char> expectedAlpha(bytes / 3, 1), actualAlpha(bytes / 3, 2);
                                    runImageLoop(reference, selectRayCaster(o, RayPath::reference),
                                                 rays.entry.data(), rays.exit.data(), expected.data(), frameSize,
                                                 frameSize, refinement, ImageLoopObserver(), expectedAlpha.data());
                                    ImageLoopStats stats = runFastImageLoop(
                                        fast, selectRayCaster(o, RayPath::fast), rays.entry.data(),
                                        rays.exit.data(), actual.data(), frameSize, frameSize, refinement,
                                        ImageLoopObserver(), actualAlpha.data());
                                    for (unsigned char a : expectedAlpha)
                                        partialAlphas += a > 0 && a < 255;
                                    fastTotals.add(stats.rays);
                                    reused += covered - stats.raysCast;
                                    ++frames;
                                    const std::string what = std::string(volumeNames[vi]) + " " + view.name + " " +
                                                             tableNames[ti] + " mode " + std::to_string(mode) +
                                                             " " + shading.name + (adaptive ? " adaptive" : "") +
                                                             (trilinear ? " trilinear" : " nearest") +
                                                             (refinement ? " refinement" : "");
                                    ASSERT_TRUE(expected == actual) << what;
                                    ASSERT_TRUE(expectedAlpha == actualAlpha) << what << " (alpha)";
                                    if (volumes[vi].samples.empty())
                                        continue;
                                    // Read from the floats alone: the same bytes.
                                    const RayFrame floats = makeRayFrame(volumes[vi].floatView(), tableSets[ti].view(),
                                                                         o, Vector3(0.4f, 0.6f, 0.7f).normalized(),
                                                                         fillEye);
                                    std::vector<unsigned char> fromFloats(bytes, 3), fromFloatsAlpha(bytes / 3, 3);
                                    runImageLoop(floats, selectRayCaster(o, RayPath::reference), rays.entry.data(),
                                                 rays.exit.data(), fromFloats.data(), frameSize, frameSize,
                                                 refinement, ImageLoopObserver(), fromFloatsAlpha.data());
                                    ASSERT_TRUE(fromFloats == expected) << what << " (floats)";
                                    ASSERT_TRUE(fromFloatsAlpha == expectedAlpha) << what << " (floats, alpha)";
                                }
        }
    }
    // The table is not vacuous: the fast path skipped, stopped early and
    // reused neighbours.
    EXPECT_EQ(frames, 3 * 4 * 2 * 3 * int(std::size(shadings)) * 2 * 2 * 2);
    EXPECT_GT(fastTotals.skipped, fastTotals.samples / 50);
    EXPECT_GT(fastTotals.stoppedEarly, 1000u);
    EXPECT_GT(reused, 1000);
    EXPECT_GT(flatFrames, 100);
    EXPECT_GT(hazyFrames, 100);
    EXPECT_GT(partialAlphas, 1000);
}

} // namespace

// The fast walk is compiled for several instruction sets and the best one
// the processor has is taken: each of them that this processor has gives
// the reference's bytes.
TEST(FastPath, SameBytesAsTheReferenceOverTheTable)
{
    forEachInstructionSet([](const std::string& name) { expectSameBytesOverTheTable(name); });
}

// The packet caster (rays side by side in vector lanes with trilinear
// sampling) against the reference caster ray by ray, on rays made to reach the cases
// a camera seldom gives: with every magnitude 0 each adaptive step is
// exactly the step size, so rays along the axes from whole-number starts
// sample on grid lines and on the far faces (cells of width 0 there, the
// upper corner on the last voxel), start outside and come in, pass out and
// end beyond; a ray starting at a position that is not a number, rays of
// length 0, and a ray count that is no multiple of the lane count. Also
// the same for a volume with magnitudes and fractional starts.
TEST(FastPath, PacketRaysOnGridLinesAndFacesAsTheReference)
{
    std::mt19937 random(3);
    TestVolume flat(21, 18, 13);
    for (float& value : flat.values)
        value = 0.3f + float(random() % 600) / 999.0f;
    TestVolume graded = flat;
    fillMagnitudes(graded);
    // Values read from 16-bit samples and magnitudes from bricks, against
    // the reference on the floats in index order.
    TestVolume sampled = graded;
    sampled.quantizeToSamples();
    fillMagnitudes(sampled);
    sampled.brickMagnitudes();
    TestTables tables = transparentTables();
    std::vector<RaySegment> rays;
    auto add = [&](float x, float y, float z, float dx, float dy, float dz, float offset) {
        RaySegment s;
        s.startX = x;
        s.startY = y;
        s.startZ = z;
        s.deltaX = dx;
        s.deltaY = dy;
        s.deltaZ = dz;
        s.firstOffset = offset;
        rays.push_back(s);
    };
    for (int a = 0; a < 13; ++a) {
        const float b = float(a % 13), c = float((a * 5) % 13);
        // Through the whole width, past the far face; from outside; backwards.
        add(0.0f, b, c, 21.0f, 0.0f, 0.0f, 0.0f);
        add(-3.0f, c, b, 30.0f, 0.0f, 0.0f, 0.0f);
        add(c, 0.0f, b, 0.0f, 17.0f, 0.0f, 0.0f);
        add(b, c, 14.0f, 0.0f, 0.0f, -16.0f, 0.0f);
        add(20.0f, b, 12.0f, -20.0f, 0.0f, -12.0f, 0.0f);
        // Fractional starts and directions, with a first offset.
        add(0.25f * float(a), 1.5f + b, 0.7f, 19.0f, 3.0f, 11.0f, 0.37f);
    }
    // From the grid's last voxel: along its last row, and across the grid.
    add(20.0f, 17.0f, 12.0f, -20.0f, 0.0f, 0.0f, 0.0f);
    add(20.0f, 17.0f, 12.0f, -20.0f, -17.0f, -12.0f, 0.0f);
    add(NAN, 3.0f, 3.0f, 10.0f, 0.0f, 0.0f, 0.0f);
    add(5.0f, 5.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    add(2.0f, 2.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.5f);
    ASSERT_NE(rays.size() % 8, 0u);
    forEachInstructionSet([&](const std::string& instructionSet) {
        SCOPED_TRACE(instructionSet);
        for (const TestVolume* volume : {&flat, &graded, &sampled}) {
            FastPathCache cache;
            for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode)
                for (const Shading& shading : shadings)
                    for (bool adaptive : {true, false}) {
                        RayOptions o;
                        o.renderMode = RenderMode(mode);
                        o.trilinear = true;
                        o.adaptiveStep = adaptive;
                        o.preshading = shading.preshading;
                        o.lighting = shading.lighting;
                        o.smoothSurfaces = shading.smooth;
                        o.fillLight = shading.fill;
                        const Vector3 light = Vector3(0.4f, 0.6f, 0.7f).normalized();
                        const RayFrame reference =
                            makeRayFrame(volume->floatView(), tables.view(), o, light, fillEye);
                        const RayFrame referenceOfSamples =
                            makeRayFrame(volume->view(), tables.view(), o, light, fillEye);
                        RayFrame fast = referenceOfSamples;
                        prepareFastPath(fast, cache, nullptr);
                        const RayCastFunction one = selectRayCaster(o);
                        RayCounters referenceCounters, packetCounters;
                        std::vector<RayColor> colors(rays.size());
                        selectFastPacketCaster(o)(fast, rays.data(), int(rays.size()), colors.data(),
                                                  packetCounters);
                        for (size_t i = 0; i < rays.size(); ++i) {
                            const RayColor expected = one(reference, rays[i], referenceCounters);
                            const RayColor actual = colors[i];
                            ASSERT_TRUE(expected.r == actual.r && expected.g == actual.g && expected.b == actual.b &&
                                        expected.a == actual.a)
                                << "ray " << i << " mode " << mode << " " << shading.name
                                << (adaptive ? " adaptive" : "") << (volume == &flat ? " flat" : " graded");
                            if (volume == &sampled) {
                                RayCounters counters;
                                const RayColor ofSamples = one(referenceOfSamples, rays[i], counters);
                                ASSERT_TRUE(ofSamples.r == actual.r && ofSamples.g == actual.g &&
                                            ofSamples.b == actual.b && ofSamples.a == actual.a)
                                    << "ray " << i << " mode " << mode << " " << shading.name
                                    << (adaptive ? " adaptive" : "") << " sampled, reference";
                            }
                        }
                        // Without early stops the two walks take the same steps.
                        if (packetCounters.stoppedEarly == 0) {
                            EXPECT_EQ(packetCounters.samples, referenceCounters.samples) << mode << shading.name;
                        }
                    }
        }
    });
}

// Flat bricks: only where every magnitude the brick's cells read is exactly
// 0 (a magnitude that is not a number is not 0).
TEST(FastPath, FlatBricksHoldOnlyZeroMagnitudes)
{
    TestVolume volume(16, 8, 8, 0.0f);
    const BrickGrid grid = buildBrickGrid(volume.values.data(), 16, 8, 8);
    struct Case {
        int x;       // voxel (x, 3, 4) gets the magnitude
        float magnitude;
        unsigned char left, right; // expected flags
    };
    // Brick 0's cells read x 0..8, brick 1's x 8..15.
    const Case cases[] = {{0, 0.0f, 1, 1},  {0, -0.0f, 1, 1},     {3, 1e-30f, 0, 1},
                          {8, 0.5f, 0, 0},  {9, 0.5f, 1, 0},      {15, NAN, 1, 0}};
    std::vector<unsigned char> flags;
    for (const Case& c : cases) {
        std::fill(volume.magnitudes.begin(), volume.magnitudes.end(), 0.0f);
        volume.magnitudes[size_t(c.x + 16 * (3 + 8 * 4))] = c.magnitude;
        findFlatBricks(grid, volume.magnitudes.data(), 16, 8, 8, flags);
        ASSERT_EQ(flags.size(), 2u);
        EXPECT_EQ(flags[0], c.left) << c.x;
        EXPECT_EQ(flags[1], c.right) << c.x;
    }
}

// The precise path: the fast loop against the reference loop, every mode
// and option, on two views; no pixel reuses a neighbour.
TEST(FastPath, PreciseRaysSameBytesAsTheReference)
{
    Threads threads(3);
    TestVolume volume = shellVolume();
    fillMagnitudes(volume);
    TestTables tables = transparentTables();
    FastPathCache cache;
    for (const View& view : {views[0], views[1]}) {
        const RayImage rays = castCamera(view, volume);
        long long covered = 0;
        for (unsigned char c : rays.coverage)
            covered += c;
        for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode)
            for (const Shading& shading : shadings)
                for (bool adaptive : {false, true})
                    for (bool trilinear : {false, true}) {
                        RayOptions o;
                        o.renderMode = RenderMode(mode);
                        o.trilinear = trilinear;
                        o.adaptiveStep = adaptive;
                        o.preshading = shading.preshading;
                        o.lighting = shading.lighting;
                        o.smoothSurfaces = shading.smooth;
                        o.fillLight = shading.fill;
                        const RayFrame reference =
                            makeRayFrame(volume.view(), tables.view(), o, Vector3(0.0f, 0.6f, 0.8f), fillEye);
                        RayFrame fast = reference;
                        prepareFastPath(fast, cache, nullptr);
                        const size_t bytes = size_t(frameSize) * frameSize * 3;
                        std::vector<unsigned char> expected(bytes, 1), actual(bytes, 2);
                        std::vector<unsigned char> expectedAlpha(bytes / 3, 1), actualAlpha(bytes / 3, 2);
                        ImageLoopStats referenceStats = runPreciseImageLoop(
                            reference, selectRayCaster(o), rays.entryPoints.data(), rays.exitPoints.data(),
                            rays.coverage.data(), expected.data(), frameSize, frameSize, true, ImageLoopObserver(),
                            expectedAlpha.data());
                        ImageLoopStats fastStats = runFastPreciseImageLoop(
                            fast, selectRayCaster(o, RayPath::fast), rays.entryPoints.data(), rays.exitPoints.data(),
                            rays.coverage.data(), actual.data(), frameSize, frameSize, false, ImageLoopObserver(),
                            actualAlpha.data());
                        EXPECT_EQ(referenceStats.raysCast, covered);
                        EXPECT_EQ(fastStats.raysCast, covered);
                        ASSERT_TRUE(expected == actual) << view.name << " mode " << mode << " " << shading.name
                                                        << adaptive << trilinear;
                        ASSERT_TRUE(expectedAlpha == actualAlpha) << view.name << " mode " << mode << " alpha "
                                                                  << shading.name << adaptive << trilinear;
                    }
    }
}

// Each pixel of the precise path casts its own ray with its own offset, and
// each pass of a frame its own again: the stand-in records the offsets it
// was given.
TEST(FastPath, PreciseLoopOffsetsEveryPixelByItsHash)
{
    static std::vector<float> offsets;
    RayCastFunction record = [](const RayFrame&, const RaySegment& ray, RayCounters&) {
        offsets[size_t(int(ray.startY) * frameSize + int(ray.startX))] = ray.firstOffset;
        return RayColor{0, 0, 0, 0};
    };
    std::vector<float> entry(size_t(frameSize) * frameSize * 3, 0.0f), exit = entry;
    std::vector<unsigned char> coverage(size_t(frameSize) * frameSize, 1), image(size_t(frameSize) * frameSize * 3);
    for (int y = 0; y < frameSize; ++y)
        for (int x = 0; x < frameSize; ++x) {
            entry[size_t(3 * (y * frameSize + x))] = float(x);
            entry[size_t(3 * (y * frameSize + x) + 1)] = float(y);
        }
    coverage[5] = 0;
    for (const int pass : {0, 1, 6}) {
        offsets.assign(size_t(frameSize) * frameSize, -1.0f);
        runPreciseImageLoop(RayFrame(), record, entry.data(), exit.data(), coverage.data(), image.data(), frameSize,
                            frameSize, true, ImageLoopObserver(), nullptr, pass);
        for (int y = 0; y < frameSize; ++y)
            for (int x = 0; x < frameSize; ++x) {
                const float expected = y == 0 && x == 5 ? -1.0f : passSampleOffset(x, y, pass);
                ASSERT_EQ(offsets[size_t(y * frameSize + x)], expected) << x << "," << y << " pass " << pass;
            }
    }
    // Pass 0 is the one-pass offset; the passes of one pixel differ and stay
    // in [0, 1), and spread over it: eight passes leave no gap of half a step.
    int spread = 0;
    for (int y = 0; y < frameSize; ++y)
        for (int x = 0; x < frameSize; ++x) {
            EXPECT_EQ(passSampleOffset(x, y, 0), pixelSampleOffset(x, y));
            std::vector<float> seen;
            for (int pass = 0; pass < 8; ++pass) {
                const float f = passSampleOffset(x, y, pass);
                ASSERT_TRUE(f >= 0.0f && f < 1.0f) << f;
                seen.push_back(f);
            }
            std::sort(seen.begin(), seen.end());
            float gap = seen.front() + 1.0f - seen.back();
            for (size_t i = 1; i < seen.size(); ++i)
                gap = std::max(gap, seen[i] - seen[i - 1]);
            spread += gap < 0.5f;
        }
    EXPECT_EQ(spread, frameSize * frameSize);
}

// A frame of several passes (what "Smooth surfaces" casts): the fast and the
// reference loop give the same bytes, and the image is the rounded mean of
// the passes, each cast alone as its own one-pass frame.
TEST(FastPath, PassesSameBytesAsTheReferenceAndTheirMean)
{
    Threads threads(3);
    TestVolume volume = shellVolume();
    fillMagnitudes(volume);
    TestTables tables = transparentTables();
    FastPathCache cache;
    const RayImage rays = castCamera(views[1], volume);
    const size_t pixels = size_t(frameSize) * frameSize;
    RayOptions o;
    o.stepSize = 0.7f;
    o.smoothSurfaces = true;
    RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0.0f, 0.6f, 0.8f));
    prepareFastPath(frame, cache, nullptr);
    FrameRequest request;
    request.frame = frame;
    request.entryPoints = rays.entryPoints.data();
    request.exitPoints = rays.exitPoints.data();
    request.coverage = rays.coverage.data();
    request.width = request.height = frameSize;
    request.passes = 3;
    std::vector<unsigned char> fast(pixels * 3, 1), reference(pixels * 3, 2), fastAlpha(pixels, 1),
        referenceAlpha(pixels, 2);
    request.cast = selectRayCaster(o, RayPath::fast);
    request.fastLoop = true;
    const ImageLoopStats stats = castFrame(request, fast.data(), ImageLoopObserver(), fastAlpha.data());
    request.cast = selectRayCaster(o, RayPath::reference);
    request.fastLoop = false;
    castFrame(request, reference.data(), ImageLoopObserver(), referenceAlpha.data());
    ASSERT_TRUE(fast == reference);
    ASSERT_TRUE(fastAlpha == referenceAlpha);
    long long covered = 0;
    for (unsigned char c : rays.coverage)
        covered += c;
    EXPECT_EQ(stats.raysCast, 3 * covered);

    std::vector<unsigned> sums(pixels * 3, 0u);
    std::vector<unsigned char> one(pixels * 3);
    for (int pass = 0; pass < 3; ++pass) {
        runPreciseImageLoop(frame, selectRayCaster(o), rays.entryPoints.data(), rays.exitPoints.data(),
                            rays.coverage.data(), one.data(), frameSize, frameSize, false, ImageLoopObserver(),
                            nullptr, pass);
        for (size_t i = 0; i < one.size(); ++i)
            sums[i] += one[i];
    }
    long long differing = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(int(fast[i]), int((sums[i] + 1) / 3)) << i;
        differing += sums[i] != 3u * one[i];
    }
    // The passes differ where the shell is lit, so the mean is not vacuous.
    EXPECT_GT(differing, 100);
}

// The passes of a frame are shown as they come: after each pass but the
// last, passDone sees the image (and alpha) holding the rounded mean of the
// passes so far, the first pass alone first; the final image is the same
// bytes as without the hook.
TEST(FastPath, EachPassShowsTheMeanOfThePassesSoFar)
{
    Threads threads(3);
    TestVolume volume = shellVolume();
    fillMagnitudes(volume);
    TestTables tables = transparentTables();
    FastPathCache cache;
    const RayImage rays = castCamera(views[1], volume);
    const size_t pixels = size_t(frameSize) * frameSize;
    RayOptions o;
    o.stepSize = 0.7f;
    o.smoothSurfaces = true;
    RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0.0f, 0.6f, 0.8f));
    prepareFastPath(frame, cache, nullptr);
    const int passes = 4;
    // Each pass alone, and the rounded means of the first n.
    std::vector<std::vector<unsigned>> sums(passes + 1, std::vector<unsigned>(pixels * 4, 0u));
    std::vector<unsigned char> one(pixels * 3), oneAlpha(pixels);
    for (int pass = 0; pass < passes; ++pass) {
        runPreciseImageLoop(frame, selectRayCaster(o), rays.entryPoints.data(), rays.exitPoints.data(),
                            rays.coverage.data(), one.data(), frameSize, frameSize, false, ImageLoopObserver(),
                            oneAlpha.data(), pass);
        for (size_t i = 0; i < pixels; ++i) {
            for (int k = 0; k < 3; ++k)
                sums[size_t(pass) + 1][4 * i + size_t(k)] = sums[size_t(pass)][4 * i + size_t(k)] + one[3 * i + size_t(k)];
            sums[size_t(pass) + 1][4 * i + 3] = sums[size_t(pass)][4 * i + 3] + oneAlpha[i];
        }
    }
    auto meanOf = [&](int n, size_t i, int k) { return int((sums[size_t(n)][4 * i + size_t(k)] + unsigned(n / 2)) / unsigned(n)); };

    struct Seen {
        unsigned char* image;
        unsigned char* alpha;
        size_t pixels;
        std::vector<int> passesDone;
        std::vector<std::vector<unsigned char>> images, alphas;
    };
    std::vector<unsigned char> image(pixels * 3, 1), alpha(pixels, 1);
    Seen seen{image.data(), alpha.data(), pixels, {}, {}, {}};
    ImageLoopObserver observer;
    observer.context = &seen;
    observer.passDone = [](void* context, int done, int total) {
        Seen* s = static_cast<Seen*>(context);
        EXPECT_EQ(total, 4);
        s->passesDone.push_back(done);
        s->images.emplace_back(s->image, s->image + 3 * s->pixels);
        s->alphas.emplace_back(s->alpha, s->alpha + s->pixels);
    };
    FrameRequest request;
    request.frame = frame;
    request.cast = selectRayCaster(o, RayPath::fast);
    request.entryPoints = rays.entryPoints.data();
    request.exitPoints = rays.exitPoints.data();
    request.coverage = rays.coverage.data();
    request.width = request.height = frameSize;
    request.passes = passes;
    castFrame(request, image.data(), observer, alpha.data());
    ASSERT_EQ(seen.passesDone, (std::vector<int>{1, 2, 3}));
    for (size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message() << n << " passes");
        long long differing = 0;
        for (size_t i = 0; i < pixels; ++i) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(int(seen.images[n - 1][3 * i + size_t(k)]), meanOf(int(n), i, k)) << i;
            ASSERT_EQ(int(seen.alphas[n - 1][i]), meanOf(int(n), i, 3)) << i;
            for (int k = 0; k < 3; ++k)
                differing += seen.images[n - 1][3 * i + size_t(k)] != image[3 * i + size_t(k)];
        }
        // Each shown image is on its way: it still differs from the last.
        EXPECT_GT(differing, 20);
    }
    std::vector<unsigned char> plain(pixels * 3, 2), plainAlpha(pixels, 2);
    castFrame(request, plain.data(), ImageLoopObserver(), plainAlpha.data());
    EXPECT_TRUE(plain == image);
    EXPECT_TRUE(plainAlpha == alpha);
    for (size_t i = 0; i < pixels; ++i)
        ASSERT_EQ(int(image[3 * i + 1]), meanOf(passes, i, 1)) << i;
}

// Empty bricks: a brick is empty exactly when its value range, widened by a
// table entry on each side, meets only zero opacity.
TEST(FastPath, EmptyBricksFollowTheOpacityTable)
{
    TestVolume volume(16, 8, 8, 0.0f);
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 8; x < 16; ++x)
                volume.at(x, y, z) = 0.5f;
    const BrickGrid grid = buildBrickGrid(volume.values.data(), 16, 8, 8);
    ASSERT_EQ(grid.bricksX, 2);
    std::vector<float> opacity(1024, 0.0f), gradient(1024, 1.0f);
    std::vector<unsigned char> flags;
    const int half = tableIndex(0.5f);
    struct Case {
        int nonZeroEntry;
        unsigned char left, right; // expected flags
    };
    // Brick 0 covers x 0..8 (values 0 to 0.5), brick 1 x 8..15 (0.5 only).
    const Case cases[] = {{-1, 1, 1},       {0, 0, 1},        {2, 0, 1},        {half - 2, 0, 1}, {half - 1, 0, 0},
                          {half, 0, 0},     {half + 1, 0, 0}, {half + 2, 1, 1}, {1023, 1, 1}};
    for (const Case& c : cases) {
        std::fill(opacity.begin(), opacity.end(), 0.0f);
        if (c.nonZeroEntry >= 0)
            opacity[size_t(c.nonZeroEntry)] = 0.001f;
        findEmptyBricks(grid, opacity.data(), gradient.data(), flags);
        ASSERT_EQ(flags.size(), 2u);
        EXPECT_EQ(flags[0], c.left) << c.nonZeroEntry;
        EXPECT_EQ(flags[1], c.right) << c.nonZeroEntry;
    }
    // A gradient-opacity entry that is not finite: nothing is empty.
    gradient[3] = INFINITY;
    std::fill(opacity.begin(), opacity.end(), 0.0f);
    findEmptyBricks(grid, opacity.data(), gradient.data(), flags);
    EXPECT_EQ(flags[0] + flags[1], 0);
}

// The eight corner vectors that a lit sample of the fast path computes
// together are, bit for bit, gradientVectorAt's at each corner: in noise,
// where neighbours are equal (magnitude 0, the vector is +0), where only
// one axis changes (the other components are -0 or +0 as the one-at-a-time
// path gives them), on the 12-bit steps of a scan's values, in cells one
// voxel wide and of width 0 along y or z.
TEST(FastPath, CellGradientsAreThePerCornerVectors)
{
    std::mt19937 random(17);
    TestVolume noisy = noisyVolume();
    TestVolume steps(14, 12, 11);
    for (float& value : steps.values)
        value = float(double(random() % 4096) / 4095.0);
    TestVolume plateaus = shellVolume();
    TestVolume ramp(12, 10, 9);
    for (int z = 0; z < ramp.depth; ++z)
        for (int y = 0; y < ramp.height; ++y)
            for (int x = 0; x < ramp.width; ++x)
                ramp.at(x, y, z) = x < 6 ? 0.0f : float(x) / 4095.0f;
    const TestVolume* volumes[] = {&noisy, &steps, &plateaus, &ramp};
    forEachInstructionSet([&](const std::string& instructionSet) {
        SCOPED_TRACE(instructionSet);
        long long cells = 0, zeroVectors = 0;
        for (const TestVolume* volume : volumes) {
            const RayVolume view = volume->view();
            for (int z0 = 0; z0 < volume->depth; ++z0)
                for (int y0 = 0; y0 < volume->height; ++y0)
                    for (int x0 = 0; x0 < volume->width; ++x0)
                        for (int widths = 0; widths < 4; ++widths) {
                            const int x1 = x0 + 1, y1 = y0 + (widths & 1), z1 = z0 + (widths >> 1);
                            if (!cellHasInteriorCorners(view, x0, y0, z0, x1, y1, z1))
                                continue;
                            float lanes[3][8];
                            computeCellGradientVectors(view, x0, y0, z0, x1, y1, z1, lanes);
                            for (int k = 0; k < 8; ++k) {
                                float expected[3];
                                gradientVectorAt(view, k & 4 ? x1 : x0, k & 2 ? y1 : y0, k & 1 ? z1 : z0, expected);
                                const int lane = cellGradientLane[k];
                                ASSERT_EQ(cellGradientCorner[lane], k);
                                const float actual[3] = {lanes[0][lane], lanes[1][lane], lanes[2][lane]};
                                ASSERT_EQ(std::memcmp(expected, actual, sizeof expected), 0)
                                    << x0 << "," << y0 << "," << z0 << " widths " << widths << " corner " << k << ": "
                                    << expected[0] << " " << expected[1] << " " << expected[2] << " / " << actual[0]
                                    << " " << actual[1] << " " << actual[2];
                                zeroVectors += expected[0] == 0.0f && expected[1] == 0.0f && expected[2] == 0.0f;
                            }
                            ++cells;
                        }
        }
        // Not vacuous: every volume gave cells, and flat neighbourhoods occur.
        EXPECT_GT(cells, 4000);
        EXPECT_GT(zeroVectors, 1000);
    });
    // The border and cells wider than a voxel along x are left to the
    // one-at-a-time path.
    const RayVolume view = noisy.view();
    EXPECT_FALSE(cellHasInteriorCorners(view, 0, 1, 1, 1, 2, 2));
    EXPECT_FALSE(cellHasInteriorCorners(view, 1, 1, 1, 2, 2, view.depth - 1));
    EXPECT_FALSE(cellHasInteriorCorners(view, 3, 3, 3, 3, 4, 4));
    EXPECT_TRUE(cellHasInteriorCorners(view, 1, 1, 1, 2, 1, 1));
}

// Tables with opacities above 1 (handed in directly; the builders clamp):
// an accumulated opacity of 1 or more is then no end, since the next weight
// is negative. The fast path stops no ray early and gives the reference's
// bytes.
TEST(FastPath, OpacitiesAboveOneStopNoRayEarly)
{
    Threads threads(2);
    TestVolume volume = shellVolume();
    fillMagnitudes(volume);
    TestTables tables;
    tables.rampColors();
    tables.fillOpacity([](float v) { return v > 0.3f ? 1.7f : 0.0f; });
    const RayImage rays = castCamera(views[0], volume);
    FastPathCache cache;
    for (bool preshading : {false, true}) {
        RayOptions o;
        o.renderMode = renderModeAccumulate;
        o.preshading = preshading;
        o.lighting = false;
        o.adaptiveStep = false;
        const RayFrame reference = makeRayFrame(volume.view(), tables.view(), o, Vector3(0, 0, 1));
        RayFrame fast = reference;
        prepareFastPath(fast, cache, nullptr);
        EXPECT_FALSE(fast.tablesInUnitRange);
        const size_t bytes = size_t(frameSize) * frameSize * 3;
        std::vector<unsigned char> expected(bytes, 1), actual(bytes, 2);
        runImageLoop(reference, selectRayCaster(o), rays.entry.data(), rays.exit.data(), expected.data(), frameSize,
                     frameSize, false, ImageLoopObserver());
        ImageLoopStats stats = runFastImageLoop(fast, selectRayCaster(o, RayPath::fast), rays.entry.data(),
                                                rays.exit.data(), actual.data(), frameSize, frameSize, false,
                                                ImageLoopObserver());
        EXPECT_EQ(stats.rays.stoppedEarly, 0u);
        EXPECT_TRUE(expected == actual) << preshading;
    }
}

// The cache knows a volume by its generation, which every load renews: load
// A and render, load B, load C of A's size (a load may be given the memory
// an earlier one freed, so C's arrays can sit where A's were) and render.
// C is drawn with its own voxels and gradients, the reference's bytes.
TEST(FastPath, CacheFollowsEveryLoad)
{
    Threads threads(2);
    auto samples = [](int w, int h, int d, unsigned seed) {
        std::mt19937 random(seed);
        std::vector<uint16_t> s(size_t(w) * size_t(h) * size_t(d));
        for (uint16_t& v : s)
            v = uint16_t(random() % 4096);
        return s;
    };
    const int n = 20;
    const TestVolume shape(n, n, n);
    const RayImage rays = castCamera(views[0], shape);
    const TestTables tables = transparentTables();
    RayOptions o;
    o.preshading = true;
    o.lighting = true;
    FastPathCache cache;
    Volume volume;
    const uint64_t startGeneration = volume.getGeneration();
    auto render = [&](const char* what) {
        const RayVolume v = rayVolumeOf(volume);
        const RayFrame reference = makeRayFrame(v, tables.view(), o, Vector3(0.4f, 0.6f, 0.7f).normalized());
        RayFrame fast = reference;
        prepareFastPath(fast, cache, &volume.getBrickGrid());
        const size_t bytes = size_t(frameSize) * frameSize * 3;
        std::vector<unsigned char> expected(bytes, 1), actual(bytes, 2);
        runImageLoop(reference, selectRayCaster(o, RayPath::reference), rays.entry.data(), rays.exit.data(),
                     expected.data(), frameSize, frameSize, false, ImageLoopObserver());
        runFastImageLoop(fast, selectRayCaster(o, RayPath::fast), rays.entry.data(), rays.exit.data(),
                         actual.data(), frameSize, frameSize, false, ImageLoopObserver());
        EXPECT_TRUE(expected == actual) << what;
    };
    ASSERT_TRUE(volume.loadSamples("A", n, n, n, samples(n, n, n, 1)));
    const uint64_t generationA = volume.getGeneration();
    const float* addressA = volume.getVoxelData();
    render("A");
    // C's samples are made before B's load frees A's arrays, so the first
    // blocks asked for afterwards, C's arrays, can take A's place.
    std::vector<uint16_t> samplesC = samples(n, n, n, 3);
    ASSERT_TRUE(volume.loadSamples("B", 7, 9, 11, samples(7, 9, 11, 2)));
    const uint64_t generationB = volume.getGeneration();
    ASSERT_TRUE(volume.loadSamples("C", n, n, n, std::move(samplesC)));
    // With the system allocator C sits where A was; a pass where it does
    // not (another allocator, a sanitizer) proves less, so say so.
    if (volume.getVoxelData() != addressA)
        std::printf("note: C's voxels do not sit where A's were\n");
    render("C");
    EXPECT_NE(generationA, startGeneration);
    EXPECT_NE(generationB, generationA);
    EXPECT_NE(volume.getGeneration(), generationB);
    EXPECT_NE(volume.getGeneration(), generationA);
}

namespace {

// CT-like samples: air with a little noise, a soft tissue ellipsoid with
// noise, a denser shell (bone) and a few bright spots, kept away from 0 and
// 4095 in the body so no value saturates.
std::vector<uint16_t> ctLikeSamples(int w, int h, int d, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 18.0f);
    std::vector<uint16_t> s(size_t(w) * size_t(h) * size_t(d));
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float ex = (x - 0.5f * w) / (0.42f * w), ey = (y - 0.5f * h) / (0.36f * h);
                const float ez = (z - 0.5f * d) / (0.45f * d);
                const float r = std::sqrt(ex * ex + ey * ey + ez * ez);
                float v = 40.0f; // air
                if (r < 1.0f)
                    v = r > 0.86f ? 2600.0f : 1100.0f + 300.0f * std::sin(0.3f * x) * std::cos(0.2f * y);
                if (((x * 7 + y * 13 + z * 5) % 997) == 0)
                    v = 3500.0f;
                v += noise(random);
                s[size_t(x) + size_t(w) * (size_t(y) + size_t(h) * size_t(z))] =
                    uint16_t(std::min(4000.0f, std::max(8.0f, v)));
            }
    return s;
}

// Sets the cache's budget and whether floats are made on demand for the
// test's life, restoring both.
struct CacheSetting {
    uint64_t previous;
    CacheSetting(uint64_t budget, OnDemandRule rule) : previous(voxelCacheBudget())
    {
        setVoxelCacheBudget(budget);
        setVoxelsOnDemand(rule);
    }
    ~CacheSetting()
    {
        setVoxelCacheBudget(previous);
        setVoxelsOnDemand(OnDemandRule::overBudget);
    }
};

} // namespace

// A volume whose floats take eight times the cache's budget (so chunks are
// dropped and made again while a frame is cast, on four threads; its values
// read from the samples, its magnitudes from the cache) renders on both
// paths, lit, with adaptive steps (accumulate) and fixed ones (MIP), and
// with smooth surfaces looking along z (a page of magnitudes per slice a
// ray crosses), with the bytes of the same volume whose floats are made in
// full; the cache never holds more than its budget.
TEST(FastPath, AVolumeManyTimesTheCacheRendersTheSameBytes)
{
    if (!voxelsOnDemandAvailable())
        GTEST_SKIP() << "the system offers no on-demand faults here; the floats are always made in full";
    Threads threads(4);
    const int n = 168; // 168^3 voxels, 38 MB of floats
    const std::vector<uint16_t> samples = ctLikeSamples(n, n, n, 7);
    const TestVolume shape(n, n, n);
    TestTables tables;
    tables.rampColors();
    tables.fillOpacity([](float v) { return v > 0.2f ? 0.05f + 0.2f * v : 0.0f; });

    Volume full;
    {
        CacheSetting setting(0, OnDemandRule::never);
        ASSERT_TRUE(full.loadSamples("full", n, n, n, samples));
    }
    ASSERT_FALSE(full.voxelsOnDemand());
    // The start-up rule: floats over the budget are made on demand.
    CacheSetting setting(voxelCacheFloorBytes, OnDemandRule::overBudget);
    Volume cached;
    ASSERT_TRUE(cached.loadSamples("cached", n, n, n, samples));
    ASSERT_TRUE(cached.voxelsOnDemand());
    ASSERT_GE(uint64_t(n) * n * n * 8, 8 * voxelCacheBudget());
    ASSERT_NE(rayVolumeOf(cached).samples, nullptr);
    ASSERT_EQ(rayVolumeOf(full).samples, nullptr);

    const size_t bytes = size_t(frameSize) * frameSize * 3;
    resetVoxelCachePeak();
    const uint64_t droppedBefore = voxelCacheStats().chunksDropped;
    const uint64_t madeByReadersBefore = voxelCacheStats().chunksMadeByReaders;
    FastPathCache fullCache, cachedCache;
    const struct {
        RenderMode mode;
        bool adaptive;
        bool smooth;
        const View& view;
    } configurations[] = {{renderModeAccumulate, true, false, views[0]},
                          {renderModeMip, false, false, views[0]},
                          {renderModeAccumulate, true, true, views[3]}};
    for (const auto& configuration : configurations) {
        const RenderMode mode = configuration.mode;
        const bool adaptive = configuration.adaptive;
        SCOPED_TRACE(std::to_string(mode) + (adaptive ? " adaptive " : " fixed ") + configuration.view.name +
                     (configuration.smooth ? " smooth" : ""));
        const RayImage rays = castCamera(configuration.view, shape);
        RayOptions o;
        o.renderMode = mode;
        o.preshading = true;
        o.lighting = true;
        o.smoothSurfaces = configuration.smooth;
        o.adaptiveStep = adaptive;
        const Vector3 light = Vector3(0.4f, 0.6f, 0.7f).normalized();
        std::vector<unsigned char> images[4];
        int k = 0;
        for (Volume* volume : {&full, &cached}) {
            const RayFrame reference = makeRayFrame(rayVolumeOf(*volume), tables.view(), o, light);
            RayFrame fast = reference;
            prepareFastPath(fast, volume == &full ? fullCache : cachedCache, &volume->getBrickGrid());
            images[k].assign(bytes, 1);
            runImageLoop(reference, selectRayCaster(o, RayPath::reference), rays.entry.data(), rays.exit.data(),
                         images[k].data(), frameSize, frameSize, false, ImageLoopObserver());
            images[k + 1].assign(bytes, 2);
            runFastImageLoop(fast, selectRayCaster(o, RayPath::fast), rays.entry.data(), rays.exit.data(),
                             images[k + 1].data(), frameSize, frameSize, false, ImageLoopObserver());
            k += 2;
        }
        EXPECT_TRUE(images[0] == images[2]) << "reference path, cached against full";
        EXPECT_TRUE(images[1] == images[3]) << "fast path, cached against full";
        EXPECT_TRUE(images[2] == images[3]) << "cached, fast against reference";
    }
    const VoxelCacheStats stats = voxelCacheStats();
    EXPECT_LE(stats.peakResidentBytes, voxelCacheBudget());
    EXPECT_GT(stats.chunksDropped, droppedBefore);
    // The fast loop's threads made the chunks under their tiles' rays
    // themselves (render/MagnitudeFootprint.h).
    EXPECT_GT(stats.chunksMadeByReaders, madeByReadersBefore);
    // Every float read through the accessors is the full one.
    EXPECT_EQ(std::memcmp(full.getVoxelData(), cached.getVoxelData(), samples.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(full.getGradientMagnitudeData(), cached.getGradientMagnitudeData(),
                          samples.size() * sizeof(float)),
              0);
}

// The flat bricks a load finds from the samples are those the fast path
// finds from the magnitudes, and its brick grid is the one built from the
// values: for CT-like data (noise in the air: hardly a flat brick) and for
// data with constant regions (many flat bricks) and a grid that ends
// inside bricks.
TEST(FastPath, LoadFindsTheFlatBricksAndRangesOfItsFloats)
{
    struct Case {
        const char* name;
        int w, h, d;
        bool constantRegions;
    };
    const Case cases[] = {{"ct-like", 45, 38, 27, false}, {"constant regions", 41, 17, 33, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> samples = ctLikeSamples(c.w, c.h, c.d, 3);
        if (c.constantRegions)
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = samples[i] > 2000 ? 2600 : (samples[i] > 600 ? 1100 : 0);
        Volume volume;
        ASSERT_TRUE(volume.loadSamples(c.name, c.w, c.h, c.d, samples));
        const BrickGrid& grid = volume.getBrickGrid();
        std::vector<unsigned char> flats;
        findFlatBricks(grid, volume.getGradientMagnitudeData(), c.w, c.h, c.d, flats);
        ASSERT_EQ(grid.flat.size(), flats.size());
        for (size_t b = 0; b < flats.size(); ++b)
            EXPECT_EQ(grid.flat[b] != 0, flats[b] != 0) << b;
        if (c.constantRegions) {
            EXPECT_GT(std::count(flats.begin(), flats.end(), 1), 0);
        }
        const BrickGrid fromValues = buildBrickGrid(volume.getVoxelData(), c.w, c.h, c.d);
        EXPECT_EQ(grid.minimum, fromValues.minimum);
        EXPECT_EQ(grid.maximum, fromValues.maximum);
    }
}

// The layout of the magnitudes a frame reads follows the view direction in
// the volume's frame: views near the z or the y axis keep the index order,
// views along x and oblique ones take the bricks. Rotations column-major,
// model to eye, as the camera's.
TEST(FastPath, MagnitudeLayoutFollowsTheViewDirection)
{
    auto turned = [](double aboutY, double aboutX, float* m) {
        const double a = aboutY * M_PI / 180.0, b = aboutX * M_PI / 180.0;
        // R = Rx(b) * Ry(a): rows of Ry are (cos a, 0, sin a), (0, 1, 0),
        // (-sin a, 0, cos a); Rx turns rows y and z.
        const double ry[3][3] = {{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}};
        const double rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
        for (int k = 0; k < 16; ++k)
            m[k] = k % 5 == 0 ? 1.0f : 0.0f;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k)
                    sum += rx[r][k] * ry[k][c];
                m[c * 4 + r] = float(sum);
            }
    };
    const struct {
        double aboutY, aboutX;
        bool bricks;
    } cases[] = {{0, 0, false}, {0, 20, false}, {180, 0, false}, {0, 90, false}, {0, -85, false},
                 {60, 70, false}, {90, 0, true}, {-90, 0, true}, {35, 20, true}, {45, 45, true}};
    for (const auto& c : cases) {
        float rotation[16];
        turned(c.aboutY, c.aboutX, rotation);
        EXPECT_EQ(magnitudeBricksSuit(rotation), c.bricks) << c.aboutY << " about y, " << c.aboutX << " about x";
    }
}
