// The precise path against the default byte path on images whose truth is
// known, both fed from the same CPU camera rays (render/CameraRays): the
// default path gets them as the box colour bytes the viewer reads back, the
// precise path as float points with a per-pixel first-sample offset.
// - A slab of constant density: the exact image is 1 - (1 - opacity)^L for
//   the length L of the ray inside the sampled grid; the byte path's error
//   is structured (terraces that do not average out over a block of
//   pixels), the precise path's is noise that does.
// - A ball with a soft edge: the byte path draws concentric rings (the
//   samples' phase against the surface changes with the radius); the
//   precise path's radial profile is smooth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RayFixtures.h"
#include "render/CameraRays.h"
#include "render/ImageLoop.h"

namespace {

const double pi = 3.14159265358979323846;

// Column-major rotation by a degrees about y, then b degrees about x.
RayCamera turnedCamera(double a, double b, float zoom)
{
    a *= pi / 180.0;
    b *= pi / 180.0;
    const double ry[16] = {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
    const double rx[16] = {1, 0, 0, 0, 0, std::cos(b), std::sin(b), 0, 0, -std::sin(b), std::cos(b), 0, 0, 0, 0, 1};
    RayCamera camera;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += rx[k * 4 + r] * ry[c * 4 + k];
            camera.rotation[c * 4 + r] = float(sum);
        }
    camera.zoom = zoom;
    return camera;
}

RayBox boxOf(const TestVolume& volume)
{
    RayBox box;
    box.size[0] = volume.width;
    box.size[1] = volume.height;
    box.size[2] = volume.depth;
    return box;
}

struct TwoImages {
    std::vector<unsigned char> bytePath, precisePath;
    std::vector<unsigned char> coverage;
    std::vector<RaySpan> spans;
};

// Both paths' images of one view, on the reference loops.
TwoImages renderBoth(const RayFrame& frame, const RayCamera& camera, const RayBox& box, int size)
{
    const ViewRays rays = makeViewRays(camera, box, size, size);
    const size_t pixels = size_t(size) * size_t(size);
    TwoImages out;
    std::vector<unsigned char> entries(pixels * 4), exits(pixels * 3);
    fillBoxColourBuffers(rays, box, entries.data(), exits.data());
    std::vector<float> entryPoints(pixels * 3), exitPoints(pixels * 3);
    out.coverage.resize(pixels);
    fillRayPointBuffers(rays, entryPoints.data(), exitPoints.data(), out.coverage.data());
    out.spans.resize(pixels);
    for (size_t p = 0; p < pixels; ++p)
        for (int a = 0; a < 3; ++a) {
            out.spans[p].entry[a] = entryPoints[p * 3 + a];
            out.spans[p].exit[a] = exitPoints[p * 3 + a];
        }
    const RayCastFunction cast = selectRayCaster(frame.options);
    out.bytePath.assign(pixels * 3, 0);
    out.precisePath.assign(pixels * 3, 0);
    runImageLoop(frame, cast, entries.data(), exits.data(), out.bytePath.data(), size, size, false,
                 ImageLoopObserver());
    runPreciseImageLoop(frame, cast, entryPoints.data(), exitPoints.data(), out.coverage.data(),
                        out.precisePath.data(), size, size, false, ImageLoopObserver());
    return out;
}

// Length of the part of a span inside [0, n - 1] on every axis: where a
// trilinear sample's cell lies inside the grid.
double lengthInsideGrid(const RaySpan& span, const RayBox& box)
{
    double t0 = 0.0, t1 = 1.0;
    for (int a = 0; a < 3; ++a) {
        const double d = double(span.exit[a]) - span.entry[a];
        const double high = box.size[a] - 1.0;
        if (std::fabs(d) < 1e-12) {
            if (span.entry[a] < 0.0 || span.entry[a] > high)
                return 0.0;
            continue;
        }
        double u0 = (0.0 - span.entry[a]) / d, u1 = (high - span.entry[a]) / d;
        if (u0 > u1)
            std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
    }
    if (t1 <= t0)
        return 0.0;
    double length = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double d = double(span.exit[a]) - span.entry[a];
        length += d * d;
    }
    return (t1 - t0) * std::sqrt(length);
}

// Mean absolute difference between the block means of image and truth
// (red channel, covered pixels only) over blocks of block x block pixels
// that are covered entirely.
double blockMeanError(const std::vector<unsigned char>& image, const std::vector<double>& truth,
                      const std::vector<unsigned char>& coverage, int size, int block)
{
    double sum = 0.0;
    int blocks = 0;
    for (int by = 0; by + block <= size; by += block)
        for (int bx = 0; bx + block <= size; bx += block) {
            double difference = 0.0;
            bool full = true;
            for (int y = by; y < by + block && full; ++y)
                for (int x = bx; x < bx + block; ++x) {
                    const size_t p = size_t(y) * size + x;
                    full = full && coverage[p] != 0 && truth[p] >= 0.0;
                    difference += image[p * 3] - truth[p];
                }
            if (!full)
                continue;
            sum += std::fabs(difference / (block * block));
            ++blocks;
        }
    return blocks > 0 ? sum / blocks : 1e9;
}

} // namespace

// A 64 x 64 x 16 slab of constant density seen obliquely; without
// preshading the pixel is the colour-table entry of 1 - (1 - o)^L for a
// length L in voxels, whatever the step, and the grey ramp makes it 255 times that, cut. The truth uses the exact
// length through the grid; per 8 x 8 block the precise path comes several
// times closer to it than the byte path (at step 0.5 both stay within a
// third of a level and the ratio is smaller).
TEST(PreciseRays, SlabErrorAgainstTheExactIntegral)
{
    TestVolume slab(64, 64, 16, 1.0f, 0.0f);
    TestTables tables;
    const float opacity = 0.06f;
    tables.fillOpacity([&](float) { return opacity; });
    for (int k = 0; k < 1024; ++k)
        tables.color[size_t(3 * k)] = tables.color[size_t(3 * k + 1)] = tables.color[size_t(3 * k + 2)] =
            float(k / 1023.0);
    const RayBox box = boxOf(slab);
    const int size = 128;
    for (float step : {1.0f, 2.0f}) {
        RayOptions options;
        options.preshading = false;
        options.adaptiveStep = false;
        options.stepSize = step;
        const RayFrame frame = makeRayFrame(slab.view(), tables.view(), options, Vector3());
        const TwoImages images = renderBoth(frame, turnedCamera(35.0, 25.0, 1.6f), box, size);
        std::vector<double> truth(images.spans.size(), -1.0);
        for (size_t p = 0; p < truth.size(); ++p)
            if (images.coverage[p]) {
                // Samples lie step voxels apart and each weighs
                // 1 - (1 - o)^step.
                const double scalar = 1.0 - std::pow(1.0 - opacity, lengthInsideGrid(images.spans[p], box));
                // 255 times the exact scalar, less the mean loss of the two
                // cuts (the table index, the byte).
                truth[p] = scalar * 255.0 - 0.5 * 255.0 / 1023.0 - 0.5;
            }
        const double byteError = blockMeanError(images.bytePath, truth, images.coverage, size, 8);
        const double preciseError = blockMeanError(images.precisePath, truth, images.coverage, size, 8);
        EXPECT_LT(preciseError * 3.0, byteError) << "step " << step << ": byte path " << byteError
                                                 << ", precise path " << preciseError << " levels";
        EXPECT_LT(preciseError, 1.0) << "step " << step;
    }
}

namespace {

// The ring pattern of a radially symmetric image: the red channel averaged
// over rings of one pixel width around the centre, out to maxRadius, less a
// 7-ring moving average of itself. Two such profiles are formed from the
// two colours of a checkerboard of pixels and multiplied ring by ring: a
// ring pattern is common to both and adds its energy, per-pixel noise is
// independent between them and averages away.
double radialRingEnergy(const std::vector<unsigned char>& image, int size, int maxRadius)
{
    std::vector<double> sum(size_t(2 * maxRadius), 0.0);
    std::vector<int> count(size_t(2 * maxRadius), 0);
    const double centre = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            if (r >= maxRadius)
                continue;
            const size_t bin = size_t((x + y) % 2) * maxRadius + size_t(r);
            sum[bin] += image[(size_t(y) * size + x) * 3];
            ++count[bin];
        }
    std::vector<double> profile(sum.size(), 0.0);
    for (size_t bin = 0; bin < sum.size(); ++bin)
        profile[bin] = count[bin] ? sum[bin] / count[bin] : 0.0;
    const auto detail = [&](int half, int r) {
        double smooth = 0.0;
        for (int k = -3; k <= 3; ++k)
            smooth += profile[size_t(half * maxRadius + r + k)];
        return profile[size_t(half * maxRadius + r)] - smooth / 7.0;
    };
    double energy = 0.0;
    int bins = 0;
    // The innermost rings hold too few pixels to average out the noise.
    for (int r = 8; r + 3 < maxRadius; ++r) {
        energy += detail(0, r) * detail(1, r);
        ++bins;
    }
    return energy / bins;
}

} // namespace

// A ball of radius 24 with a two-voxel soft edge, seen head on, preshaded
// grey without light: each pixel shows the values its first samples meet on
// the edge, so the sample phase along the ray decides the colour. The ring
// energy of the radial profile drops several times on the precise path
// (its per-pixel noise does not count, see radialRingEnergy).
TEST(PreciseRays, BallRingsFade)
{
    const int n = 64;
    TestVolume ball(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double r = std::sqrt((x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) + (z - 31.5) * (z - 31.5));
                ball.at(x, y, z) = float(std::min(1.0, std::max(0.0, 0.5 + (24.0 - r) / 2.0)));
            }
    TestTables tables;
    tables.fillOpacity([](float q) { return q < 0.3f ? 0.0f : 0.7f; });
    for (int k = 0; k < 1024; ++k)
        tables.color[size_t(3 * k)] = tables.color[size_t(3 * k + 1)] = tables.color[size_t(3 * k + 2)] =
            float(k / 1023.0);
    RayOptions options;
    options.lighting = false;
    options.adaptiveStep = false;
    const RayFrame frame = makeRayFrame(ball.view(), tables.view(), options, Vector3());
    const int size = 256;
    RayCamera camera;
    camera.zoom = 1.5f;
    const TwoImages images = renderBoth(frame, camera, boxOf(ball), size);
    // The ball's silhouette: radius 0.75 at 4.25 units away, 84 pixels at
    // this zoom; stay inside it.
    const int maxRadius = 75;
    const double byteRings = radialRingEnergy(images.bytePath, size, maxRadius);
    const double preciseRings = radialRingEnergy(images.precisePath, size, maxRadius);
    EXPECT_LT(preciseRings * 4.0, byteRings) << "byte path " << byteRings << ", precise path " << preciseRings;
}
