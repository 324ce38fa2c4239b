// lumora-image-measure: figures of image quality on a real-scan-like data
// set, GL-free. The camera rays are computed on the CPU (render/CameraRays)
// for the viewer's 768 x 768 window; the default path replays them as the
// colour bytes the box passes read back, exactly as the viewer casts them.
//
//   lumora-image-measure <data.dat> [image folder]
//
// View: the head's face (the data set's -y side, z up) turned 30 degrees to
// the side, zoom 2, shifted 0.3 to the right; start-up options (accumulate, lights, adaptive steps, trilinear,
// preshading); a CT-like transfer function: air clear, soft tissue faint and
// skin-coloured (opacity 0.04), bone white and dense.
//
// Prints
// - "grey": the mean grey ((R + G + B) / 3 / 255) of the skull region at
//   steps 0.25, 0.5, 1 and 2, default and precise path. The skull region is
//   the set of pixels whose ray meets bone (a maximum-intensity projection
//   of at least 0.75), the same pixels at every step.
// - "terraces": at steps 1 and 0.5, the error of the default and of the
//   precise path against a reference without terraces or noise: the mean,
//   per pixel, of 16 precise rays whose first samples are offset by 1/32,
//   3/32, ..., 31/32 of a step. Over the skull region, in grey levels:
//     terrace amplitude: the square root of the mean product of a pixel's
//       error with its right and its upper neighbour's. Terraces and seams
//       span several pixels and count fully; per-pixel noise (the precise
//       path's offsets) is independent between neighbours and averages away.
//     rms error: the root mean square error, noise included.
// All images use the fast loops (worker threads, empty-space skipping), as
// the viewer does. With an image folder, every image is written there as a
// PPM file (top row first).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/CameraRays.h"
#include "render/FastPath.h"
#include "render/ImageLoop.h"
#include "base/ThreadPool.h"
#include "render/Shading.h"
#include "render/VolumeRays.h"
#include "transfer/TransferFunction.h"
#include "volume/Volume.h"

namespace {

const int imageSize = 768;
const double pi = 3.14159265358979323846;

Volume volume;
std::unique_ptr<float[]> opacityTable, colorTable, gradientOpacityTable;
FastPathCache fastPathCache;

// The precise path's input: float points and coverage of every pixel.
struct PointBuffers {
    std::vector<float> entries, exits;
    std::vector<unsigned char> coverage;
};

// Column-major product a * b.
void multiply(const double* a, const double* b, double* out)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
}

// The face towards the eye (-y to +z, z up on the screen), then turned
// 30 degrees about the screen's vertical; zoomed in.
RayCamera faceCamera()
{
    const double a = -90.0 * pi / 180.0, b = 30.0 * pi / 180.0;
    const double rx[16] = {1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1};
    const double ry[16] = {std::cos(b), 0, -std::sin(b), 0, 0, 1, 0, 0, std::sin(b), 0, std::cos(b), 0, 0, 0, 0, 1};
    double m[16];
    multiply(ry, rx, m);
    RayCamera camera;
    for (int i = 0; i < 16; ++i)
        camera.rotation[i] = float(m[i]);
    // Zoomed and shifted so the head fills most of the window.
    camera.translationX = 0.3f;
    camera.zoom = 2.0f;
    return camera;
}

void makeTables()
{
    TransferFunction tf;
    const Color black(0, 0, 0, 255), skin(235, 180, 150, 255), white(255, 255, 255, 255);
    tf.setI2COControlPoint(1, 1.0f, 0.8f, white);
    tf.addI2COControlPoint(0.12f, 0.0f, black);
    tf.addI2COControlPoint(0.18f, 0.04f, skin);
    tf.addI2COControlPoint(0.6f, 0.04f, skin);
    tf.addI2COControlPoint(0.7f, 0.0f, white);
    tf.addI2COControlPoint(0.8f, 0.5f, white);
    // Opacity independent of the gradient.
    tf.setG2OControlPoint(0, 0.0f, 1.0f);
    opacityTable = tf.createOpacityTable();
    colorTable = tf.createColorTable();
    gradientOpacityTable = tf.createGradientOpacityTable();
}

RayFrame makeFrame(const RayOptions& options, const Vector3& lightDir)
{
    const RayVolume v = rayVolumeOf(volume);
    RayTables t;
    t.opacity = opacityTable.get();
    t.color = colorTable.get();
    t.gradientOpacity = gradientOpacityTable.get();
    return makeRayFrame(v, t, options, lightDir);
}

RayOptions startupOptions(float stepSize)
{
    RayOptions options;
    options.renderMode = renderModeAccumulate;
    options.stepSize = stepSize;
    return options;
}

// The default path: the box colours of the CPU rays, cast with the viewer's
// image loop (neighbour reuse included).
std::vector<unsigned char> renderDefault(RayFrame frame, const std::vector<unsigned char>& entries,
                                         const std::vector<unsigned char>& exits)
{
    std::vector<unsigned char> image(size_t(imageSize) * imageSize * 3, 0);
    prepareFastPath(frame, fastPathCache, nullptr);
    runFastImageLoop(frame, selectRayCaster(frame.options, RayPath::fast), entries.data(), exits.data(),
                     image.data(), imageSize, imageSize, false, ImageLoopObserver());
    return image;
}

std::vector<unsigned char> renderPrecise(RayFrame frame, const PointBuffers& points)
{
    std::vector<unsigned char> image(size_t(imageSize) * imageSize * 3, 0);
    prepareFastPath(frame, fastPathCache, nullptr);
    runFastPreciseImageLoop(frame, selectRayCaster(frame.options, RayPath::fast), points.entries.data(),
                            points.exits.data(), points.coverage.data(), image.data(), imageSize, imageSize, false,
                            ImageLoopObserver());
    return image;
}

// Grey (mean of R, G, B) per pixel of the mean of rayCount precise rays
// with evenly spread first-sample offsets.
std::vector<double> renderReference(RayFrame frame, const PointBuffers& points, int rayCount)
{
    std::vector<double> grey(size_t(imageSize) * imageSize, 0.0);
    prepareFastPath(frame, fastPathCache, nullptr);
    const RayCastFunction cast = selectRayCaster(frame.options, RayPath::fast);
    parallelFor(0, imageSize, 4, [&](int64_t firstRow, int64_t endRow) {
        RayCounters counters;
        for (int64_t y = firstRow; y < endRow; ++y)
            for (int x = 0; x < imageSize; ++x) {
                const size_t p = size_t(y) * imageSize + size_t(x);
                if (!points.coverage[p])
                    continue;
                double sum = 0.0;
                for (int k = 0; k < rayCount; ++k) {
                    const RaySegment ray = raySegmentFromPoints(&points.entries[p * 3], &points.exits[p * 3],
                                                                float((k + 0.5) / rayCount));
                    const RayColor c = cast(frame, ray, counters);
                    sum += (c.r + c.g + c.b) / 3.0;
                }
                grey[p] = sum / rayCount;
            }
    });
    return grey;
}

struct ErrorFigures {
    double terraceAmplitude;
    double rmsError;
};

// Error of image against the reference over the mask (see the header).
ErrorFigures errorFigures(const std::vector<unsigned char>& image, const std::vector<double>& reference,
                          const std::vector<char>& mask)
{
    const auto error = [&](size_t p) {
        return (image[p * 3] + image[p * 3 + 1] + image[p * 3 + 2]) / 3.0 - reference[p];
    };
    double products = 0.0, squares = 0.0;
    long pairs = 0, pixels = 0;
    for (int y = 0; y + 1 < imageSize; ++y)
        for (int x = 0; x + 1 < imageSize; ++x) {
            const size_t p = size_t(y) * imageSize + size_t(x);
            if (!mask[p])
                continue;
            const double e = error(p);
            squares += e * e;
            ++pixels;
            for (size_t q : {p + 1, p + imageSize})
                if (mask[q]) {
                    products += e * error(q);
                    ++pairs;
                }
        }
    ErrorFigures figures;
    figures.terraceAmplitude = pairs > 0 ? std::sqrt(std::max(0.0, products / double(pairs))) : 0.0;
    figures.rmsError = pixels > 0 ? std::sqrt(squares / double(pixels)) : 0.0;
    return figures;
}

void writeImage(const std::string& folder, const std::string& name, const std::vector<unsigned char>& image)
{
    if (folder.empty())
        return;
    const std::string path = folder + "/" + name + ".ppm";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "lumora-image-measure: %s: cannot write the image\n", path.c_str());
        return;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", imageSize, imageSize);
    for (int row = imageSize - 1; row >= 0; --row)
        std::fwrite(image.data() + size_t(row) * imageSize * 3, 1, size_t(imageSize) * 3, file);
    std::fclose(file);
}

double meanGrey(const std::vector<unsigned char>& image, const std::vector<char>& mask)
{
    double sum = 0;
    long count = 0;
    for (size_t p = 0; p < mask.size(); ++p)
        if (mask[p]) {
            sum += (image[p * 3] + image[p * 3 + 1] + image[p * 3 + 2]) / (3.0 * 255.0);
            ++count;
        }
    return count > 0 ? sum / double(count) : 0.0;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumora-image-measure <data.dat> [image folder]\n");
        return 2;
    }
    const std::string folder = argc > 2 ? argv[2] : "";
    {
        // The loader's progress lines would drown the figures.
        std::fflush(stdout);
        const int saved = dup(1);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        volume.load(argv[1]);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(devNull);
    }
    if (volume.getGradientMagnitudeData() == nullptr) {
        std::fprintf(stderr, "lumora-image-measure: %s: the data set did not load\n", argv[1]);
        return 1;
    }
    makeTables();

    RayBox box;
    box.size[0] = volume.getWidth();
    box.size[1] = volume.getHeight();
    box.size[2] = volume.getDepth();
    const RayCamera camera = faceCamera();
    const ViewRays rays = makeViewRays(camera, box, imageSize, imageSize);
    std::vector<unsigned char> entries(size_t(imageSize) * imageSize * 4), exits(size_t(imageSize) * imageSize * 3);
    fillBoxColourBuffers(rays, box, entries.data(), exits.data());
    PointBuffers points;
    points.entries.resize(size_t(imageSize) * imageSize * 3);
    points.exits.resize(size_t(imageSize) * imageSize * 3);
    points.coverage.resize(size_t(imageSize) * imageSize);
    fillRayPointBuffers(rays, points.entries.data(), points.exits.data(), points.coverage.data());
    // The start-up light: (0, 3, 5), the light rotation the identity.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Vector3 lightDir = computeLightDirection(Vector3(0.0f, 3.0f, 5.0f), identity);

    // The skull region: a maximum-intensity projection with a grey ramp.
    std::vector<char> mask(size_t(imageSize) * imageSize, 0);
    {
        std::unique_ptr<float[]> ramp(new float[3072]);
        for (int k = 0; k < 1024; ++k)
            ramp[3 * k] = ramp[3 * k + 1] = ramp[3 * k + 2] = float(k / 1023.0);
        RayOptions mip = startupOptions(0.5f);
        mip.renderMode = renderModeMip;
        mip.preshading = false;
        RayFrame frame = makeFrame(mip, lightDir);
        frame.tables.color = ramp.get();
        const std::vector<float> ones(1024, 1.0f);
        frame.tables.opacity = ones.data();
        frame.tables.gradientOpacity = ones.data();
        const std::vector<unsigned char> projection = renderDefault(frame, entries, exits);
        for (size_t p = 0; p < mask.size(); ++p)
            mask[p] = projection[p * 3] >= int(0.75 * 255);
        writeImage(folder, "skull-mask", projection);
    }
    long maskCount = 0;
    for (char m : mask)
        maskCount += m;
    std::printf("%s: %d x %d x %d, skull region %ld of %d pixels\n", argv[1], box.size[0], box.size[1], box.size[2],
                maskCount, imageSize * imageSize);

    std::printf("grey: mean grey of the skull region\n");
    std::printf("  step   default   precise   (seconds default, precise)\n");
    const float steps[] = {0.25f, 0.5f, 1.0f, 2.0f};
    for (float step : steps) {
        const RayFrame frame = makeFrame(startupOptions(step), lightDir);
        auto start = std::chrono::steady_clock::now();
        const std::vector<unsigned char> byteImage = renderDefault(frame, entries, exits);
        const double byteSeconds = secondsSince(start);
        start = std::chrono::steady_clock::now();
        const std::vector<unsigned char> preciseImage = renderPrecise(frame, points);
        const double preciseSeconds = secondsSince(start);
        std::printf("  %4.2f   %7.4f   %7.4f   (%.2f, %.2f)\n", step, meanGrey(byteImage, mask),
                    meanGrey(preciseImage, mask), byteSeconds, preciseSeconds);
        char name[48];
        std::snprintf(name, sizeof name, "default-step-%.2f", step);
        writeImage(folder, name, byteImage);
        std::snprintf(name, sizeof name, "precise-step-%.2f", step);
        writeImage(folder, name, preciseImage);
    }

    std::printf("terraces: error against the mean of 16 offset precise rays, skull region, grey levels\n");
    std::printf("  step   path      terrace amplitude   rms error\n");
    for (float step : {1.0f, 0.5f}) {
        const RayFrame frame = makeFrame(startupOptions(step), lightDir);
        const std::vector<double> reference = renderReference(frame, points, 16);
        const ErrorFigures byteFigures = errorFigures(renderDefault(frame, entries, exits), reference, mask);
        const ErrorFigures preciseFigures = errorFigures(renderPrecise(frame, points), reference, mask);
        std::printf("  %4.2f   default   %17.2f   %9.2f\n", step, byteFigures.terraceAmplitude, byteFigures.rmsError);
        std::printf("  %4.2f   precise   %17.2f   %9.2f\n", step, preciseFigures.terraceAmplitude,
                    preciseFigures.rmsError);
        std::vector<unsigned char> referenceImage(reference.size() * 3);
        for (size_t p = 0; p < reference.size(); ++p)
            referenceImage[p * 3] = referenceImage[p * 3 + 1] = referenceImage[p * 3 + 2] =
                (unsigned char)std::lround(reference[p]);
        char name[48];
        std::snprintf(name, sizeof name, "reference-grey-step-%.2f", step);
        writeImage(folder, name, referenceImage);
    }
    return 0;
}
