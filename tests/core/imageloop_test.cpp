#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RayFixtures.h"
#include "render/ImageLoop.h"
#include "render/Refinement.h"

namespace {

// A stand-in ray caster that reads the pixel position from the entry bytes
// (R = x, G = y; the frame's scales are 1), counts how often each pixel is
// cast, and answers with a colour made of the position and a serial number,
// so a pixel that was copied instead of cast is recognisable.
std::vector<int> castCounts;
int castWidth = 0;
int castSerial = 0;

RayColor recordingCast(const RayFrame&, const RaySegment& ray, RayCounters& counters)
{
    const int x = int(ray.startX), y = int(ray.startY);
    ++castCounts[size_t(y * castWidth + x)];
    ++counters.samples;
    ++castSerial;
    return RayColor{(unsigned char)x, (unsigned char)y, (unsigned char)castSerial, (unsigned char)(castSerial * 3 + 1)};
}

// A frame whose byte-to-voxel scales are 1, for the stand-in.
RayFrame unitFrame()
{
    RayFrame frame;
    frame.scaleX = frame.scaleY = frame.scaleZ = 1.0f;
    return frame;
}

struct Buffers {
    int width, height;
    std::vector<unsigned char> entry, exit, image;
    Buffers(int w, int h) : width(w), height(h), entry(size_t(w * h * 4), 255), exit(size_t(w * h * 3), 9), image(size_t(w * h * 3), 77) {}
    unsigned char* entryAt(int x, int y) { return &entry[size_t((y * width + x) * 4)]; }
    unsigned char* pixel(int x, int y) { return &image[size_t((y * width + x) * 3)]; }
};

struct LineLog {
    std::vector<std::string> lines;
    int draws = 0;
    bool refinement = false;
    int height = 0;
};

void logLine(void* context, int level, int levelCount, int y)
{
    LineLog* log = static_cast<LineLog*>(context);
    log->lines.push_back(progressLine(log->refinement, level, levelCount, y, log->height));
}

void logDraw(void* context)
{
    ++static_cast<LineLog*>(context)->draws;
}

ImageLoopObserver observerFor(LineLog& log)
{
    ImageLoopObserver o;
    o.rowStarting = logLine;
    o.rowCast = logDraw;
    o.context = &log;
    return o;
}

} // namespace

TEST(ImageLoop, EveryPixelIsCastExactlyOnce)
{
    const int sizes[][2] = {{48, 48}, {12, 20}, {7, 5}, {1, 1}};
    for (const auto& size : sizes) {
        for (bool refinement : {true, false}) {
            const int w = size[0], h = size[1];
            Buffers b(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    b.entryAt(x, y)[0] = (unsigned char)x;
                    b.entryAt(x, y)[1] = (unsigned char)y;
                }
            castCounts.assign(size_t(w * h), 0);
            castWidth = w;
            ImageLoopStats stats = runImageLoop(unitFrame(), recordingCast, b.entry.data(), b.exit.data(),
                                                b.image.data(), w, h, refinement, ImageLoopObserver());
            EXPECT_EQ(stats.raysCast, w * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    EXPECT_EQ(castCounts[size_t(y * w + x)], 1) << w << "x" << h << " at " << x << "," << y;
                    // The finished pixel holds its own ray, not a coarse block.
                    EXPECT_EQ(b.pixel(x, y)[0], x);
                    EXPECT_EQ(b.pixel(x, y)[1], y);
                }
        }
    }
}

// Entry bytes shared by 2 x 2 pixel groups: at block size 1 only the lower
// left pixel of a group casts; the others copy their left or lower
// neighbour. Background pixels are black and cast nothing; rows without a
// cast are not drawn. The alpha goes with the colour: the ray's own where it
// cast, the neighbour's where it copied, 0 on the background. Both loops (the
// fast one casts so few positions on the calling thread).
TEST(ImageLoop, BackgroundAndReuseRules)
{
    const int w = 8, h = 8;
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast loop" : "reference loop");
        Buffers b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                b.entryAt(x, y)[0] = (unsigned char)(x / 2 * 2);
                b.entryAt(x, y)[1] = (unsigned char)(y / 2 * 2);
                b.entryAt(x, y)[3] = y >= 6 ? 0 : 255; // top two rows: background
            }
        b.entryAt(5, 2)[3] = 0;
        castCounts.assign(size_t(w * h), 0);
        castWidth = w;
        castSerial = 0;
        std::vector<unsigned char> alpha(size_t(w * h), 77);
        auto alphaAt = [&](int x, int y) { return alpha[size_t(y * w + x)]; };
        LineLog log;
        log.height = h;
        ImageLoopStats stats =
            (fast ? runFastImageLoop : runImageLoop)(unitFrame(), recordingCast, b.entry.data(), b.exit.data(),
                                                     b.image.data(), w, h, false, observerFor(log), alpha.data());
        EXPECT_EQ(stats.raysCast, 12);
        EXPECT_EQ(stats.rowsCast, 3); // rows 0, 2 and 4
        if (!fast) {
            EXPECT_EQ(log.draws, 3);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = b.pixel(x, y);
                if (y >= 6 || (x == 5 && y == 2)) {
                    EXPECT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
                    EXPECT_EQ(alphaAt(x, y), 0) << x << "," << y;
                } else if (x % 2 == 1) {
                    EXPECT_EQ(0, std::memcmp(p, b.pixel(x - 1, y), 3)) << x << "," << y;
                    EXPECT_EQ(alphaAt(x, y), alphaAt(x - 1, y)) << x << "," << y;
                } else if (y % 2 == 1) {
                    EXPECT_EQ(0, std::memcmp(p, b.pixel(x, y - 1), 3)) << x << "," << y;
                    EXPECT_EQ(alphaAt(x, y), alphaAt(x, y - 1)) << x << "," << y;
                } else {
                    // The ray's own: serial number p[2] gives alpha 3 p[2] + 1.
                    EXPECT_EQ(alphaAt(x, y), p[2] * 3 + 1) << x << "," << y;
                }
            }
        // (5, 3) copies (4, 3) although its lower neighbour is background.
        EXPECT_EQ(0, std::memcmp(b.pixel(5, 3), b.pixel(4, 3), 3));
        EXPECT_EQ(alphaAt(5, 3), alphaAt(4, 3));
    }
}

// A covered pixel whose bytes equal those of a background neighbour (all 0:
// a ray entering and leaving at the grid's corner) casts its own ray instead
// of copying the neighbour's black.
TEST(ImageLoop, BackgroundNeighbourIsNotReused)
{
    Buffers b(3, 2);
    std::fill(b.entry.begin(), b.entry.end(), 0);
    std::fill(b.exit.begin(), b.exit.end(), 0);
    b.entryAt(1, 0)[3] = 255;
    b.entryAt(0, 1)[3] = 255;
    castCounts.assign(6, 0);
    castWidth = 3;
    ImageLoopStats stats = runImageLoop(unitFrame(), recordingCast, b.entry.data(), b.exit.data(), b.image.data(), 3,
                                        2, false, ImageLoopObserver());
    // (1, 0) casts (its left neighbour is background); (0, 1) casts (the one
    // below is background). The stand-in reads the position from the entry
    // bytes, so both count as pixel (0, 0).
    EXPECT_EQ(stats.raysCast, 2);
    EXPECT_NE(b.pixel(1, 0)[2], 0);
    EXPECT_NE(b.pixel(0, 1)[2], 0);
}

TEST(ImageLoop, ProgressLinesWithRefinement)
{
    Buffers b(768, 768);
    for (size_t i = 3; i < b.entry.size(); i += 4)
        b.entry[i] = 0;
    LineLog log;
    log.refinement = true;
    log.height = 768;
    castWidth = 768;
    ImageLoopStats stats = runImageLoop(unitFrame(), recordingCast, b.entry.data(), b.exit.data(), b.image.data(),
                                        768, 768, true, observerFor(log));
    EXPECT_EQ(stats.levelCount, 10);
    ASSERT_EQ(log.lines.size(), 1279u);
    EXPECT_EQ(log.lines.front(), "\rProg. Refinement Step 1 / 10 (0%, Row: 0)     ");
    EXPECT_EQ(log.lines.back(), "\rProg. Refinement Step 10 / 10 (100%, Row: 767)     ");
    EXPECT_EQ(log.draws, 0);
    EXPECT_EQ(stats.raysCast, 0);
    for (unsigned char byte : b.image)
        ASSERT_EQ(byte, 0);
}

// A frame of four passes counts its progress across all of them: the
// first pass's rows make its first quarter, each pass done adds a quarter,
// and only the frame's end says 100% (a pass's last row said it once per
// pass). A frame of one pass keeps its lines.
TEST(ImageLoop, ProgressLinesAcrossPasses)
{
    struct Case {
        bool refinement;
        int level, levelCount, y, passesDone, passes;
        const char* line;
    };
    const Case cases[] = {
        {false, 1, 1, 0, 0, 4, "\r0% (Row: 0, Pass 1 / 4)     "},
        {false, 1, 1, 767, 0, 4, "\r25% (Row: 767, Pass 1 / 4)     "},
        {false, 1, 1, 767, 1, 4, "\r25% (Row: 767, Pass 2 / 4)     "},
        {false, 1, 1, 767, 3, 4, "\r75% (Row: 767, Pass 4 / 4)     "},
        {false, 1, 1, 767, 4, 4, "\r100% (Row: 767, Pass 4 / 4)     "},
        {true, 3, 10, 383, 0, 4, "\rProg. Refinement Step 3 / 10 (12%, Row: 383, Pass 1 / 4)     "},
        {true, 10, 10, 767, 2, 4, "\rProg. Refinement Step 10 / 10 (50%, Row: 767, Pass 3 / 4)     "},
        {true, 10, 10, 767, 4, 4, "\rProg. Refinement Step 10 / 10 (100%, Row: 767, Pass 4 / 4)     "},
        {true, 10, 10, 767, 0, 1, "\rProg. Refinement Step 10 / 10 (100%, Row: 767)     "},
        {false, 1, 1, 767, 1, 1, "\r100% (Row: 767)     "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressLine(c.refinement, c.level, c.levelCount, c.y, 768, c.passesDone, c.passes), c.line);
}

TEST(ImageLoop, ProgressLinesWithoutRefinement)
{
    EXPECT_EQ(progressLine(false, 1, 1, 0, 768), "\r0% (Row: 0)     ");
    EXPECT_EQ(progressLine(false, 1, 1, 287, 768), "\r37% (Row: 287)     ");
    EXPECT_EQ(progressLine(false, 1, 1, 767, 768), "\r100% (Row: 767)     ");
    Buffers b(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            b.entryAt(x, y)[0] = (unsigned char)x;
            b.entryAt(x, y)[1] = (unsigned char)y;
        }
    LineLog log;
    log.height = 16;
    castCounts.assign(256, 0);
    castWidth = 16;
    runImageLoop(unitFrame(), recordingCast, b.entry.data(), b.exit.data(), b.image.data(), 16, 16, false,
                 observerFor(log));
    EXPECT_EQ(log.lines.size(), 16u);
    EXPECT_EQ(log.draws, 16);
}

// Rays are independent: the finished image is the same with progressive
// refinement (rays cast coarse to fine) and without (bottom row first). The
// entry points are random, so many rays start outside the grid, where an
// adaptive step carried over from the previous ray would change the result.
TEST(ImageLoop, RefinementDoesNotChangeTheImage)
{
    std::mt19937 random(7);
    TestVolume volume(13, 9, 11);
    for (size_t i = 0; i < volume.values.size(); ++i) {
        volume.values[i] = float(random() % 1000) / 999.0f;
        volume.magnitudes[i] = float(random() % 1000) / 1100.0f;
    }
    TestTables tables;
    tables.rampColors();
    tables.fillOpacity([](float v) { return v < 0.3f ? 0.0f : v * 0.6f; });
    const int size = 96;
    Buffers b(size, size);
    for (size_t i = 0; i < b.entry.size(); ++i)
        b.entry[i] = (unsigned char)(random() % 256);
    for (size_t i = 0; i < b.exit.size(); ++i)
        b.exit[i] = (unsigned char)(random() % 256);
    for (int i = 0; i < size * size; ++i) {
        b.entry[size_t(i * 4 + 3)] = i % 17 == 0 ? 0 : 255;
        if (i % 5 == 1) { // some neighbours share their ray
            std::memcpy(&b.entry[size_t(i * 4)], &b.entry[size_t((i - 1) * 4)], 3);
            std::memcpy(&b.exit[size_t(i * 3)], &b.exit[size_t((i - 1) * 3)], 3);
        }
    }
    for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode)
        for (bool trilinear : {false, true})
            for (bool preshading : {false, true}) {
                RayOptions o;
                o.renderMode = RenderMode(mode);
                o.stepSize = 0.6f;
                o.trilinear = trilinear;
                o.adaptiveStep = true;
                o.preshading = preshading;
                o.lighting = true;
                RayFrame frame = makeRayFrame(volume.view(), tables.view(), o, Vector3(0.3f, 0.5f, 0.8f).normalized());
                std::vector<unsigned char> images[2];
                for (int refinement = 0; refinement < 2; ++refinement) {
                    std::fill(b.image.begin(), b.image.end(), 0);
                    runImageLoop(frame, selectRayCaster(o), b.entry.data(), b.exit.data(), b.image.data(), size, size,
                                 refinement == 1, ImageLoopObserver());
                    images[refinement] = b.image;
                }
                EXPECT_TRUE(images[0] == images[1]) << "mode " << mode << " trilinear " << trilinear << " preshading "
                                                    << preshading;
            }
}

// The fast loop against the reference loop, with a stand-in whose colour is
// a pure function of the ray (as the real caster's is): with refinement the
// fast loop casts its last two levels in one pass, which must leave every
// pixel and alpha as the two levels one after the other do, and a frame cut
// short at the level before the last (the live view's coarse frames) must
// still show that level's blocks. Entry bytes shared by neighbours (reuse),
// background pixels, sizes whose last coarse blocks are 3 x 3, 2 x 2, 3 x 1.
TEST(ImageLoop, FastLoopGivesTheReferenceImageAtEveryLevelLimit)
{
    auto pureCast = [](const RayFrame&, const RaySegment& ray, RayCounters& counters) {
        ++counters.samples;
        const int x = int(ray.startX), y = int(ray.startY), z = int(ray.startZ + ray.deltaZ);
        return RayColor{(unsigned char)(x * 5 + 1), (unsigned char)(y * 3 + 2), (unsigned char)(x * 7 + y * 11 + z),
                        (unsigned char)(x + y + 40)};
    };
    const int sizes[][2] = {{48, 48}, {32, 32}, {24, 8}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        Buffers b(w, h);
        std::mt19937 random(3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Pairs of columns share a ray; a few pixels are background.
                b.entryAt(x, y)[0] = (unsigned char)(x / 2 * 2);
                b.entryAt(x, y)[1] = (unsigned char)y;
                b.entryAt(x, y)[3] = random() % 9 == 0 ? 0 : 255;
                b.exit[size_t((y * w + x) * 3 + 2)] = (unsigned char)(x / 2 * 2 + y);
            }
        const int levelCount = std::max(refinementLevelCount(w), refinementLevelCount(h));
        for (int limit : {0, levelCount - 1, levelCount - 2}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", level limit " + std::to_string(limit));
            ImageLoopObserver observer;
            observer.levelLimit = limit;
            std::vector<unsigned char> images[2], alphas[2];
            ImageLoopStats stats[2];
            for (int fast = 0; fast < 2; ++fast) {
                std::fill(b.image.begin(), b.image.end(), 77);
                alphas[fast].assign(size_t(w * h), 77);
                stats[fast] = (fast ? runFastImageLoop : runImageLoop)(unitFrame(), pureCast, b.entry.data(),
                                                                        b.exit.data(), b.image.data(), w, h, true,
                                                                        observer, alphas[fast].data());
                images[fast] = b.image;
            }
            EXPECT_TRUE(images[0] == images[1]);
            EXPECT_TRUE(alphas[0] == alphas[1]);
            EXPECT_EQ(stats[1].levelsDone, stats[0].levelsDone);
            EXPECT_LE(stats[1].raysCast, stats[0].raysCast);
        }
    }
}
