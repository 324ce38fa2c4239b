// Frames cast while the view moves may approximate (movingFrameOf: rays
// stop at an opacity of 0.98, and the lanes of rays sum a sample's corners
// in float); bound: at full resolution such a frame stays
// within a PSNR of 40 dB of the exact frame at rest, on the benchmarks'
// volume and on the generated head CT (256 x 256 x 128, as
// lumora-dicom-series makes it) with the "CT bone" preset's tables, and on
// a smaller series of that CT as the viewer shows it after picking "CT
// bone" (resampled to cubic voxels by the importer, framed, lit from the
// viewer), where the skull's rings of the sampling phase move with any
// change of where samples land (longer steps or empty bricks crossed at the
// step size gave 35 to 37 dB); with and without smooth surfaces (which the
// CT presets turn on; the frame at rest then is the mean of its passes, the
// moving frame one pass). Frames not cast while moving keep the exact bytes (the fast and
// reference paths' comparison guards those). The scenes and the cast are
// bench/MovingScenes.h's, which lumora-moving-bench times.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/MovingScenes.h"

namespace {

const int side = 768;

// Pixels brighter than a dark grey: the picture is no empty frame.
int litPixels(const std::vector<unsigned char>& image)
{
    int count = 0;
    for (size_t i = 0; i < image.size(); i += 3)
        count += image[i] + image[i + 1] + image[i + 2] > 60 ? 1 : 0;
    return count;
}

bool loadViewedCt(MovingScene& scene, std::string& error)
{
    return loadViewedCtMovingScene(scene, viewedCtSize, viewedCtSlices, error);
}

} // namespace

TEST(MovingFrameQuality, WithinFortyDecibelsOfTheExactFrame)
{
    const struct {
        const char* name;
        bool (*load)(MovingScene&, std::string&);
        bool lighting, adaptive, smooth;
    } cases[] = {
        {"bench volume, lit, adaptive steps", loadBenchMovingScene, true, true, false},
        {"bench volume, unlit, adaptive steps", loadBenchMovingScene, false, true, false},
        {"bench volume, lit, fixed steps", loadBenchMovingScene, true, false, false},
        {"bench volume, lit, adaptive steps, smooth surfaces", loadBenchMovingScene, true, true, true},
        {"head CT with CT bone, lit, adaptive steps", loadCtMovingScene, true, true, false},
        {"head CT with CT bone, lit, adaptive steps, smooth surfaces", loadCtMovingScene, true, true, true},
        {"resampled head CT as picking CT bone shows it, smooth surfaces", loadViewedCt, true, true, true},
        {"resampled head CT as picking CT bone shows it", loadViewedCt, true, true, false},
    };
    std::unique_ptr<MovingScene> scene;
    bool (*loaded)(MovingScene&, std::string&) = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.load != loaded) {
            scene = std::make_unique<MovingScene>();
            std::string error;
            testing::internal::CaptureStdout();  // the load's progress lines
            const bool ok = c.load(*scene, error);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(ok) << error;
            loaded = c.load;
        }
        RayOptions options;
        options.lighting = c.lighting;
        options.adaptiveStep = c.adaptive;
        options.smoothSurfaces = c.smooth;
        FastPathCache cache;
        const std::vector<unsigned char> exact = castMovingScene(*scene, options, false, side, cache);
        const std::vector<unsigned char> moving = castMovingScene(*scene, options, true, side, cache);
        EXPECT_GT(litPixels(exact), side * side / 40);
        const double decibels = imagePsnr(exact, moving);
        EXPECT_GE(decibels, 40.0);
        // The approximation is in use (else the bound says nothing).
        EXPECT_TRUE(exact != moving);
        std::printf("%s: %.1f dB\n", c.name, decibels);
    }
}
