#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "RayFixtures.h"
#include "TestFiles.h"
#include "render/BackgroundFrame.h"
#include "render/FastPath.h"
#include "base/ThreadPool.h"

namespace {

// Box-pass bytes of a w x h window: x and y ramps, a covered disc in the
// middle, the ray leaving at the back.
struct PassBytes {
    int width, height;
    std::vector<unsigned char> entry, exit;
    PassBytes(int w, int h) : width(w), height(h), entry(size_t(w * h * 4)), exit(size_t(w * h * 3))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t p = size_t(y * w + x);
                const double dx = x - 0.5 * w, dy = y - 0.5 * h;
                const bool covered = dx * dx + dy * dy < 0.16 * w * h;
                entry[p * 4 + 0] = (unsigned char)(x * 255 / (w - 1));
                entry[p * 4 + 1] = (unsigned char)(y * 255 / (h - 1));
                entry[p * 4 + 2] = 0;
                entry[p * 4 + 3] = covered ? 255 : 0;
                exit[p * 3 + 0] = (unsigned char)(255 - x * 255 / (w - 1));
                exit[p * 3 + 1] = entry[p * 4 + 1];
                exit[p * 3 + 2] = 255;
            }
    }
};

// A volume with structure in every direction, so every ray gives its own colour.
TestVolume structuredVolume()
{
    TestVolume volume(20, 18, 16);
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 20; ++x)
                volume.at(x, y, z) = float(0.5 + 0.45 * std::sin(0.7 * x + 0.3 * y) * std::cos(0.5 * z - 0.2 * x));
    for (size_t i = 0; i < volume.magnitudes.size(); ++i)
        volume.magnitudes[i] = float((i % 7) / 7.0);
    return volume;
}

TestTables structuredTables()
{
    TestTables tables;
    tables.fillOpacity([](float q) { return q < 0.3f ? 0.0f : 0.08f * q; });
    tables.rampColors();
    return tables;
}

// Takes images (and their alpha, when alpha is given) until the frame
// reports its end; calls check on each image.
template <typename Check>
FrameProgress drainFrame(BackgroundFrame& frame, std::vector<unsigned char>& image, Check check,
                         std::vector<unsigned char>* alpha = nullptr)
{
    unsigned seen = 0;
    FrameProgress progress;
    for (int i = 0; i < 20000; ++i) {
        if (frame.takeImage(image.data(), seen, progress, alpha ? alpha->data() : nullptr)) {
            if (progress.hasImage)
                check(image, progress);
            if (progress.finished)
                return progress;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ADD_FAILURE() << "the frame did not finish";
    return progress;
}

// Stand-in casters: one colour each, the first one slow once it has cast
// slowAfter rays, so a frame can be caught in the middle of a level.
std::atomic<int> oldRays{0};
int slowAfter = 0;
RayColor oldCast(const RayFrame&, const RaySegment&, RayCounters&)
{
    if (oldRays.fetch_add(1) >= slowAfter)
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    return RayColor{200, 10, 10, 255};
}
// Slow enough that the owner sees several images of the frame.
RayColor newCast(const RayFrame&, const RaySegment&, RayCounters&)
{
    std::this_thread::sleep_for(std::chrono::microseconds(10));
    return RayColor{10, 10, 180, 255};
}

} // namespace

// A frame that runs to its end gives the bytes of the plain loop for the
// same request: byte and precise rays, reference and fast loop, with and
// without refinement, all three modes.
TEST(BackgroundFrame, FinalImageEqualsThePlainCast)
{
    const int w = 64, h = 48;
    const TestVolume volume = structuredVolume();
    const TestTables tables = structuredTables();
    const PassBytes bytes(w, h);
    // Precise points: the byte positions in voxel units, the disc as coverage.
    std::vector<float> entryPoints(size_t(w * h * 3)), exitPoints(size_t(w * h * 3));
    std::vector<unsigned char> coverage(size_t(w * h));
    for (int p = 0; p < w * h; ++p) {
        entryPoints[size_t(3 * p)] = bytes.entry[size_t(4 * p)] * 19.0f / 255.0f;
        entryPoints[size_t(3 * p + 1)] = bytes.entry[size_t(4 * p + 1)] * 17.0f / 255.0f;
        entryPoints[size_t(3 * p + 2)] = 0.0f;
        exitPoints[size_t(3 * p)] = bytes.exit[size_t(3 * p)] * 19.0f / 255.0f;
        exitPoints[size_t(3 * p + 1)] = bytes.exit[size_t(3 * p + 1)] * 17.0f / 255.0f;
        exitPoints[size_t(3 * p + 2)] = 15.0f;
        coverage[size_t(p)] = bytes.entry[size_t(4 * p + 3)] != 0;
    }
    BackgroundFrame background;
    for (int mode : {renderModeAccumulate, renderModeMip, renderModeAverage})
        for (bool precise : {false, true})
            for (bool fast : {false, true})
                for (bool refinement : {true, false}) {
                    RayOptions options;
                    options.renderMode = RenderMode(mode);
                    FrameRequest request;
                    request.frame = makeRayFrame(volume.view(), tables.view(), options, Vector3(0.3f, 0.5f, 0.8f));
                    FastPathCache cache;
                    if (fast)
                        prepareFastPath(request.frame, cache, nullptr);
                    request.cast = selectRayCaster(options, fast ? RayPath::fast : RayPath::reference);
                    request.fastLoop = fast;
                    request.entryBytes = bytes.entry.data();
                    request.exitBytes = bytes.exit.data();
                    if (precise) {
                        request.entryPoints = entryPoints.data();
                        request.exitPoints = exitPoints.data();
                        request.coverage = coverage.data();
                    }
                    request.width = w;
                    request.height = h;
                    request.progressiveRefinement = refinement;

                    std::vector<unsigned char> expected(size_t(w * h * 3), 0), expectedAlpha(size_t(w * h), 1);
                    const ImageLoopStats plain =
                        castFrame(request, expected.data(), ImageLoopObserver(), expectedAlpha.data());
                    ASSERT_GT(plain.raysCast, 100);

                    background.start(request, 0);
                    std::vector<unsigned char> image(size_t(w * h * 3), 0), alpha(size_t(w * h), 2);
                    const FrameProgress end = drainFrame(background, image, [](auto&, auto&) {}, &alpha);
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " precise " << precise << " fast " << fast
                                                    << " refinement " << refinement);
                    EXPECT_FALSE(end.cancelled);
                    EXPECT_TRUE(end.hasImage);
                    EXPECT_EQ(end.stats.raysCast, plain.raysCast);
                    EXPECT_TRUE(image == expected);
                    EXPECT_TRUE(alpha == expectedAlpha);
                    // The image is not trivial: several colours.
                    int differing = 0;
                    for (size_t i = 3; i < expected.size(); i += 3)
                        differing += std::memcmp(&expected[i], &expected[i - 3], 3) != 0;
                    EXPECT_GT(differing, 50);
                }
}

// A new frame started while the old one is in the middle of a level stops
// the old one before that level ends, and no image of the new frame holds a
// pixel of the old one, with refinement (the first image is a full coarse
// level) and without (the first image has rows still empty).
TEST(BackgroundFrame, NewFrameLeavesNothingOfTheCancelledOne)
{
    const int w = 96, h = 96;
    const PassBytes bytes(w, h);
    // Positions per level of 96 x 96: 1, 3, 12, 48, 192, 768, 8192; the
    // disc covers about half of them, background positions cast no ray.
    for (bool refinement : {true, false}) {
        SCOPED_TRACE(refinement ? "refinement" : "one level");
        FrameRequest request;
        request.frame.scaleX = request.frame.scaleY = request.frame.scaleZ = 1.0f;
        TestTables tables;
        request.frame.tables = tables.view();
        request.entryBytes = bytes.entry.data();
        request.exitBytes = bytes.exit.data();
        request.width = w;
        request.height = h;
        request.progressiveRefinement = refinement;
        request.fastLoop = true;

        BackgroundFrame background;
        background.publishInterval = 0.0;
        oldRays = 0;
        slowAfter = refinement ? 300 : 1500;
        request.cast = oldCast;
        background.start(request, 0);
        // Wait until the old frame is slow, in the middle of its level.
        const int caught = refinement ? 400 : 1600;
        for (int i = 0; i < 20000 && oldRays.load() < caught; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_GE(oldRays.load(), caught);

        request.cast = newCast;
        background.start(request, 0);
        // start() returned: the old frame has stopped within its level.
        // With refinement its last two levels run as one pass of about
        // 4600 rays from about 130 on (levels 1 to 5), cancelled between
        // tiles of at most 256 positions, one of which may be under way on
        // each thread; about 4600 rays make the one level without.
        EXPECT_LT(oldRays.load(), refinement ? caught + 256 * threadCount() + 100 : 3000);

        std::vector<unsigned char> image(size_t(w * h * 3), 0);
        int images = 0;
        const FrameProgress end = drainFrame(background, image, [&](const std::vector<unsigned char>& shown,
                                                                    const FrameProgress& progress) {
            ++images;
            EXPECT_EQ(progress.generation, background.generation());
            int old = 0;
            for (size_t i = 0; i < shown.size(); i += 3)
                old += shown[i] == 200;
            EXPECT_EQ(old, 0) << "image " << images << " at level " << progress.level << " row " << progress.y;
        });
        EXPECT_FALSE(end.cancelled);
        EXPECT_GE(images, 2);
        // The final image: the new colour wherever the disc is, black elsewhere.
        for (int p = 0; p < w * h; ++p) {
            const bool covered = bytes.entry[size_t(4 * p + 3)] != 0;
            ASSERT_EQ(image[size_t(3 * p + 2)], covered ? 180 : 0) << "pixel " << p;
        }
    }
}

// cancel() stops the frame and reports it as stopped without an image; a
// level limit ends the frame after the coarse levels.
TEST(BackgroundFrame, CancelAndLevelLimit)
{
    const int w = 96, h = 96;
    PassBytes bytes(w, h);
    for (size_t p = 0; p < size_t(w * h); ++p)
        bytes.entry[p * 4 + 3] = 255;  // every position casts
    FrameRequest request;
    request.frame.scaleX = request.frame.scaleY = request.frame.scaleZ = 1.0f;
    TestTables tables;
    request.frame.tables = tables.view();
    request.entryBytes = bytes.entry.data();
    request.exitBytes = bytes.exit.data();
    request.width = w;
    request.height = h;

    BackgroundFrame background;
    oldRays = 0;
    slowAfter = 50;
    request.cast = oldCast;
    background.start(request, 0);
    for (int i = 0; i < 20000 && oldRays.load() < 60; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    background.cancel();
    EXPECT_FALSE(background.running());
    std::vector<unsigned char> image(size_t(w * h * 3), 0);
    unsigned seen = 0;
    FrameProgress progress;
    ASSERT_TRUE(background.takeImage(image.data(), seen, progress));
    EXPECT_TRUE(progress.finished);
    EXPECT_TRUE(progress.cancelled);
    EXPECT_FALSE(progress.hasImage);
    EXPECT_LT(progress.stats.levelsDone, progress.stats.levelCount);
    EXPECT_FALSE(background.takeImage(image.data(), seen, progress));

    // Three levels: 1 + 3 + 12 positions, the image at block size 24.
    request.cast = newCast;
    background.start(request, 3);
    const FrameProgress end = drainFrame(background, image, [](auto&, auto&) {});
    EXPECT_FALSE(end.cancelled);
    EXPECT_EQ(end.stats.levelsDone, 3);
    EXPECT_EQ(end.stats.levelCount, 7);
    EXPECT_EQ(end.stats.raysCast, 16);

    // The first image waits for the first levels to be whole. The fast loop
    // casts levels 5 to 7 (blocks of 6, 3 and 1 pixels) as one pass
    // reported as level 7: with four levels asked for, images come during
    // that pass (the 12-pixel image of level 4, then rows of the last); with
    // five, the 12-pixel image is coarser than asked and the final image is
    // the first (an image shown after a moving frame of 16-pixel rays must
    // not be a mosaic of 12-pixel blocks).
    for (int first : {4, 5}) {
        SCOPED_TRACE(testing::Message() << "first image level " << first);
        background.publishInterval = 0.0;
        oldRays = 0;
        slowAfter = 60;
        request.cast = oldCast;
        background.start(request, 0, first);
        int early = 0, partial = 0;
        const FrameProgress full = drainFrame(background, image, [&](auto&, const FrameProgress& progress) {
            if (!progress.finished) {
                ++partial;
                early += progress.level <= first;
            }
        });
        EXPECT_EQ(early, 0);
        if (first == 4) {
            EXPECT_GT(partial, 0);
        } else {
            EXPECT_EQ(partial, 0);
        }
        EXPECT_EQ(full.stats.levelsDone, 7);
    }
}

// A frame whose rays come from the camera (as the frames while moving
// cast, at any size) computes them on its own thread and gives the bytes of
// the loop over buffers filled from the same camera, byte and precise rays;
// with onlyFinalImage the owner is shown its final image alone, of the
// request's size.
TEST(BackgroundFrame, RaysFromTheCameraAndOnlyTheFinalImage)
{
    const TestVolume volume = structuredVolume();
    const TestTables tables = structuredTables();
    RayCamera camera;
    camera.rotation[0] = camera.rotation[10] = 0.8f;
    camera.rotation[2] = 0.6f;
    camera.rotation[8] = -0.6f;
    RayBox box;
    box.size[0] = 20;
    box.size[1] = 18;
    box.size[2] = 16;
    BackgroundFrame background;
    for (int side : {33, 64})
        for (bool precise : {false, true}) {
            SCOPED_TRACE(testing::Message() << "side " << side << " precise " << precise);
            const int pixels = side * side;
            RayOptions options;
            FrameRequest request;
            request.frame = makeRayFrame(volume.view(), tables.view(), options, Vector3(0.3f, 0.5f, 0.8f));
            FastPathCache cache;
            prepareFastPath(request.frame, cache, nullptr);
            request.cast = selectRayCaster(options, RayPath::fast);
            request.width = request.height = side;
            request.progressiveRefinement = false;
            request.raysFromCamera = true;
            request.precise = precise;
            request.box = box;
            request.viewRays = makeViewRays(camera, box, side, side);

            std::vector<unsigned char> expected(size_t(pixels) * 3);
            std::vector<unsigned char> entry(size_t(pixels) * 4), exit(size_t(pixels) * 3);
            std::vector<unsigned char> coverage(size_t(pixels) * 1);
            std::vector<float> entryPoints(size_t(pixels) * 3), exitPoints(size_t(pixels) * 3);
            ImageLoopStats plain;
            if (precise) {
                fillRayPointBuffers(request.viewRays, entryPoints.data(), exitPoints.data(), coverage.data());
                plain = runFastPreciseImageLoop(request.frame, request.cast, entryPoints.data(), exitPoints.data(),
                                                coverage.data(), expected.data(), side, side, false,
                                                ImageLoopObserver());
            } else {
                fillBoxColourBuffers(request.viewRays, box, entry.data(), exit.data());
                plain = runFastImageLoop(request.frame, request.cast, entry.data(), exit.data(), expected.data(),
                                         side, side, false, ImageLoopObserver());
            }
            EXPECT_GT(plain.raysCast, pixels / 8);

            background.start(request, 0, onlyFinalImage);
            // The owner's buffer is a window's, larger than the image.
            std::vector<unsigned char> image(size_t(100 * 100 * 3), 7);
            int images = 0;
            const FrameProgress end = drainFrame(background, image, [&](auto&, auto&) { ++images; });
            EXPECT_EQ(images, 1);
            EXPECT_TRUE(end.finished && end.hasImage);
            EXPECT_EQ(end.width, side);
            EXPECT_EQ(end.height, side);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin()));
            EXPECT_EQ(image[size_t(pixels) * 3], 7);  // nothing written past it
        }
}

// A frame of several passes shows the first pass as soon as it is whole,
// while the rest are still to come (held at the pass gate, so on any machine
// the owner sees it before the frame goes on), then ends with the image of
// all the passes, the bytes of the plain cast, as the last image.
TEST(BackgroundFrame, ThePassesAreShownAsTheyCome)
{
    const int w = 64, h = 48;
    const TestVolume volume = structuredVolume();
    const TestTables tables = structuredTables();
    std::vector<float> entryPoints(size_t(w * h * 3)), exitPoints(size_t(w * h * 3));
    std::vector<unsigned char> coverage(size_t(w * h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* entry = &entryPoints[size_t(3 * (y * w + x))];
            float* exit = &exitPoints[size_t(3 * (y * w + x))];
            entry[0] = exit[0] = x * 19.0f / (w - 1);
            entry[1] = exit[1] = y * 17.0f / (h - 1);
            entry[2] = 0.0f;
            exit[2] = 15.0f;
        }
    RayOptions options;
    options.stepSize = 0.8f;
    options.smoothSurfaces = true;
    FrameRequest request;
    request.frame = makeRayFrame(volume.view(), tables.view(), options, Vector3(0.3f, 0.5f, 0.8f));
    FastPathCache cache;
    prepareFastPath(request.frame, cache, nullptr);
    request.cast = selectRayCaster(options, RayPath::fast);
    request.entryPoints = entryPoints.data();
    request.exitPoints = exitPoints.data();
    request.coverage = coverage.data();
    request.width = w;
    request.height = h;
    const size_t bytes = size_t(w * h * 3);
    std::vector<unsigned char> onePass(bytes), allPasses(bytes);
    castFrame(request, onePass.data(), ImageLoopObserver());
    request.passes = 3;
    castFrame(request, allPasses.data(), ImageLoopObserver());
    ASSERT_FALSE(onePass == allPasses);

    TempDir dir;
    const std::string gate = dir.file("gate");
    writeBytes(gate, {1});
    ASSERT_EQ(setenv("LUMORA_TEST_PASS_GATE", gate.c_str(), 1), 0);
    BackgroundFrame background;
    for (bool refinement : {true, false}) {
        SCOPED_TRACE(testing::Message() << "refinement " << refinement);
        request.progressiveRefinement = refinement;
        writeBytes(gate, {1});
        // Refinement levels before the passes, or none (onlyFinalImage):
        // the passes' images come either way.
        background.start(request, 0, refinement ? 1 : onlyFinalImage);
        std::vector<unsigned char> image(bytes, 0);
        unsigned seen = 0;
        FrameProgress progress;
        bool held = false;
        for (int i = 0; i < 300000 && !held; ++i) {
            if (background.takeImage(image.data(), seen, progress) && progress.hasImage && progress.passesDone >= 1)
                held = true;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(held) << "no pass was shown";
        EXPECT_EQ(progress.passesDone, 1);
        EXPECT_EQ(progress.passes, 3);
        EXPECT_FALSE(progress.finished);
        EXPECT_TRUE(image == onePass);
        EXPECT_TRUE(background.running());

        std::remove(gate.c_str());
        const FrameProgress end = drainFrame(background, image, [&](auto& shown, auto& p) {
            // On the way: the first pass again (drainFrame starts afresh) or
            // the mean of two, before the end's all three.
            if (!p.finished) {
                EXPECT_TRUE(p.passesDone == 1 || p.passesDone == 2) << p.passesDone;
            }
            (void)shown;
        });
        EXPECT_TRUE(end.finished && end.hasImage && !end.cancelled);
        EXPECT_EQ(end.passesDone, 3);
        EXPECT_TRUE(image == allPasses);
    }
    unsetenv("LUMORA_TEST_PASS_GATE");
}
