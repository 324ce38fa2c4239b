// The summary of a scan larger than memory (histograms, bricks, the moving
// frames' reduced copy) made in one read of the mapped file and kept in a
// cache file: written on the first open, reused while the source is
// unchanged, made again when the source changed or the file is damaged,
// and a cache folder that cannot be written only costs the speed. Every
// way gives the volume, the copy and the pictures of samples read the
// ordinary way, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "RayFixtures.h"
#include "TestFiles.h"
#include "base/AvailableMemory.h"
#include "base/CacheFolder.h"
#include "render/CastRay.h"
#include "render/FastPath.h"
#include "render/FrameCast.h"
#include "render/VolumeRays.h"
#include "volume/DatFile.h"
#include "volume/ReducedCopy.h"
#include "volume/Volume.h"
#include "volume/VoxelCache.h"

namespace {

struct Rules {
    Rules()
    {
        setSampleMapping(SampleMapping::always);
        setVoxelsOnDemand(OnDemandRule::always);
        // 37 x 29 x 43 voxels: a copy averaged over 2^3.
        setReducedCopyVoxels(8192);
    }
    ~Rules()
    {
        setSampleMapping(SampleMapping::overBudget);
        setVoxelsOnDemand(OnDemandRule::overBudget);
        setReducedCopyVoxels(0);
        if (hadCache)
            setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    void cacheIn(const std::string& folder) { setenv("XDG_CACHE_HOME", folder.c_str(), 1); }
    bool hadCache = std::getenv("XDG_CACHE_HOME") != nullptr;
    std::string oldCache = hadCache ? std::getenv("XDG_CACHE_HOME") : "";
};

// CT-like: a ball with a shell and a ripple, a little noise, away from 0
// and 4095; seed changes the noise alone.
std::vector<uint16_t> scanSamples(int w, int h, int d, uint32_t seed)
{
    std::vector<uint16_t> s(size_t(w) * h * d);
    uint32_t state = seed;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f, dz = (z + 0.5f) / d - 0.5f;
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz) * 2.0f;
                float v = r < 0.8f ? 1500.0f + 400.0f * std::cos(9.0f * r) : 100.0f;
                if (r > 0.6f && r < 0.7f)
                    v = 2600.0f;
                state = state * 1664525u + 1013904223u;
                s[size_t(x) + size_t(w) * (size_t(y) + size_t(h) * size_t(z))] = uint16_t(v + float(state >> 27));
            }
    return s;
}

struct Load {
    bool loaded = false;
    std::string out;
};

Load load(Volume& volume, const std::string& path)
{
    testing::internal::CaptureStdout();
    Load l;
    l.loaded = volume.load(path);
    l.out = testing::internal::GetCapturedStdout();
    return l;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The console without the lines a mapped scan adds (mapping, cache file).
std::string ordinaryLines(const std::string& out)
{
    std::string kept, line;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        line = out.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.rfind("- Samples mapped", 0) != 0 && line.rfind("- Histograms, bricks", 0) != 0 &&
            line.rfind("- Cache file", 0) != 0 && line.rfind("- No cache file", 0) != 0)
            kept += line;
    }
    return kept;
}

// A 40 x 40 picture from an oblique camera, exact rule, the fast path
// with the volume's bricks.
std::vector<unsigned char> picture(const Volume& volume)
{
    TestTables tables;
    tables.fillOpacity([](float v) { return v > 0.35f ? 0.05f + 0.3f * v : 0.0f; });
    tables.rampColors();
    RayOptions options;
    FrameRequest request;
    request.frame = makeRayFrame(rayVolumeOf(volume), tables.view(), options, Vector3(0.3f, 0.5f, 0.8f));
    RayCamera camera;
    camera.rotation[0] = camera.rotation[10] = 0.8f;
    camera.rotation[2] = 0.6f;
    camera.rotation[8] = -0.6f;
    request.box.size[0] = volume.getWidth();
    request.box.size[1] = volume.getHeight();
    request.box.size[2] = volume.getDepth();
    const int side = 40;
    request.width = request.height = side;
    request.progressiveRefinement = false;
    request.raysFromCamera = true;
    request.viewRays = makeViewRays(camera, request.box, side, side);
    FastPathCache cache;
    prepareFastPath(request.frame, cache, &volume.getBrickGrid());
    request.cast = selectRayCaster(request.frame.options, RayPath::fast);
    std::vector<unsigned char> image(size_t(side) * side * 3, 0);
    castFrame(request, image.data(), ImageLoopObserver());
    return image;
}

// Everything a frame reads, the histograms and the reduced copy, against
// the volume of samples read the ordinary way and their copy.
void expectSameAsRead(const Volume& mapped, const Volume& read, const std::vector<uint16_t>& samples,
                      const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_TRUE(mapped.samplesMapped());
    ASSERT_EQ(mapped.getWidth(), read.getWidth());
    const size_t n = samples.size();
    std::vector<float> values(n);
    mapped.copyValues(0, n, values.data());
    EXPECT_EQ(std::memcmp(values.data(), read.getVoxelData(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(mapped.getGradientMagnitudeData(), read.getGradientMagnitudeData(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(mapped.getIntensityHistogram(), read.getIntensityHistogram(), 128 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(mapped.getGradientHistogram(), read.getGradientHistogram(), 128 * sizeof(float)), 0);
    EXPECT_EQ(mapped.getIntensityHistogramAverage(), read.getIntensityHistogramAverage());
    EXPECT_EQ(mapped.getGradientHistogramMax(), read.getGradientHistogramMax());
    EXPECT_EQ(mapped.getBrickGrid().minimum, read.getBrickGrid().minimum);
    EXPECT_EQ(mapped.getBrickGrid().maximum, read.getBrickGrid().maximum);
    EXPECT_EQ(mapped.getBrickGrid().flat, read.getBrickGrid().flat);
    const std::vector<unsigned char> shown = picture(read);
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](unsigned char b) { return b > 16; }), 30)
        << "a picture with something in it";
    EXPECT_EQ(picture(mapped), shown);
    const ReducedGrid copy =
        reduceSamples(samples.data(), read.getWidth(), read.getHeight(), read.getDepth(), 2, volumeSampleValues());
    ASSERT_TRUE(mapped.getReducedCopy());
    const ReducedGrid& made = *mapped.getReducedCopy();
    EXPECT_EQ(made.factor, 2);
    EXPECT_EQ(made.samples, copy.samples);
    EXPECT_EQ(made.values, copy.values);
    EXPECT_EQ(made.magnitudes, copy.magnitudes);
}

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ScanSummary, WrittenReusedAndMadeAgainWhenTheSourceChanges)
{
    Rules rules;
    TempDir dir;
    rules.cacheIn(dir.file("cache"));
    const int w = 37, h = 29, d = 43;
    const std::string path = dir.file("scan.dat");
    std::vector<uint16_t> samples = scanSamples(w, h, d, 7);
    writeDatFile(path, w, h, d, samples);

    setSampleMapping(SampleMapping::never);
    Volume read;
    const Load readLoad = load(read, path);
    ASSERT_TRUE(readLoad.loaded);
    setSampleMapping(SampleMapping::always);

    SourceIdentity source;
    std::string error;
    ASSERT_TRUE(sourceIdentityOf(path, source, error)) << error;
    const std::string cachePath = cacheFilePath(dir.file("cache/lumora"), source, "summary");

    Volume cold;
    const Load coldLoad = load(cold, path);
    ASSERT_TRUE(coldLoad.loaded);
    EXPECT_TRUE(contains(coldLoad.out, "- Histograms, bricks and the moving frames' copy kept in the cache file '" +
                                           cachePath + "'"))
        << coldLoad.out;
    EXPECT_EQ(ordinaryLines(coldLoad.out), readLoad.out);
    expectSameAsRead(cold, read, samples, "first open");
    const std::vector<unsigned char> written = fileBytes(cachePath);
    ASSERT_FALSE(written.empty());

    Volume warm;
    const Load warmLoad = load(warm, path);
    ASSERT_TRUE(warmLoad.loaded);
    EXPECT_TRUE(contains(warmLoad.out, "- Histograms, bricks and the moving frames' copy from the cache file '" +
                                           cachePath + "'"))
        << warmLoad.out;
    EXPECT_FALSE(contains(warmLoad.out, "kept in the cache file")) << warmLoad.out;
    EXPECT_EQ(ordinaryLines(warmLoad.out), readLoad.out);
    expectSameAsRead(warm, read, samples, "open from the cache file");

    // Other noise, the same size; the file's time set apart from the old.
    samples = scanSamples(w, h, d, 99);
    writeDatFile(path, w, h, d, samples);
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    setSampleMapping(SampleMapping::never);
    Volume changedRead;
    ASSERT_TRUE(load(changedRead, path).loaded);
    setSampleMapping(SampleMapping::always);
    Volume changed;
    const Load changedLoad = load(changed, path);
    ASSERT_TRUE(changedLoad.loaded);
    EXPECT_TRUE(contains(changedLoad.out, "not used (made for another version of the scan")) << changedLoad.out;
    EXPECT_TRUE(contains(changedLoad.out, "kept in the cache file")) << changedLoad.out;
    expectSameAsRead(changed, changedRead, samples, "source changed");
    EXPECT_NE(fileBytes(cachePath), written);
}

// A cache file cut short, grown, with a byte changed in its arrays or its
// header, or not a file at all, is never used: the load reads the scan,
// says why, and writes the file again, which the next load then uses.
TEST(ScanSummary, DamagedCacheFileIsMadeAgain)
{
    Rules rules;
    TempDir dir;
    rules.cacheIn(dir.file("cache"));
    const int w = 37, h = 29, d = 43;
    const std::string path = dir.file("scan.dat");
    const std::vector<uint16_t> samples = scanSamples(w, h, d, 3);
    writeDatFile(path, w, h, d, samples);
    setSampleMapping(SampleMapping::never);
    Volume read;
    ASSERT_TRUE(load(read, path).loaded);
    setSampleMapping(SampleMapping::always);
    SourceIdentity source;
    std::string error;
    ASSERT_TRUE(sourceIdentityOf(path, source, error)) << error;
    const std::string cachePath = cacheFilePath(dir.file("cache/lumora"), source, "summary");
    {
        Volume first;
        ASSERT_TRUE(load(first, path).loaded);
    }
    const std::vector<unsigned char> good = fileBytes(cachePath);
    ASSERT_GT(good.size(), 2000u);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* why;
    };
    std::vector<unsigned char> cut(good.begin(), good.end() - 1), grown = good, array = good, header = good;
    grown.push_back(0);
    array[good.size() - 100] ^= 0x01; // a sample of the reduced copy
    header[0] = 'X';
    const Case cases[] = {
        {"cut short", cut, "damaged: "},
        {"grown", grown, "damaged: "},
        {"a byte of its arrays changed", array, "damaged: its checksum does not match"},
        {"its magic changed", header, "damaged: no summary header"},
        {"empty", {}, "damaged: no summary header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(cachePath, c.bytes);
        Volume damaged;
        const Load damagedLoad = load(damaged, path);
        ASSERT_TRUE(damagedLoad.loaded);
        EXPECT_TRUE(contains(damagedLoad.out, "- Cache file '" + cachePath + "' not used (" + c.why))
            << damagedLoad.out;
        expectSameAsRead(damaged, read, samples, c.what);
        EXPECT_EQ(fileBytes(cachePath), good) << "written again";
        Volume again;
        EXPECT_TRUE(contains(load(again, path).out, "from the cache file")) << "and then used";
    }

    // A folder where the cache file should be.
    ASSERT_EQ(std::remove(cachePath.c_str()), 0);
    ASSERT_EQ(mkdir(cachePath.c_str(), 0700), 0);
    Volume folder;
    const Load folderLoad = load(folder, path);
    ASSERT_TRUE(folderLoad.loaded);
    EXPECT_TRUE(contains(folderLoad.out, "not used (damaged: not a regular file)")) << folderLoad.out;
    EXPECT_TRUE(contains(folderLoad.out, "- No cache file kept (")) << folderLoad.out;
    expectSameAsRead(folder, read, samples, "a folder in the way");
}

// A cache folder that cannot be made (a file stands where it would go) or
// is not known costs only the speed: the load says so and goes on.
TEST(ScanSummary, CacheFolderThatCannotBeWrittenOnlyCostsTheSpeed)
{
    Rules rules;
    TempDir dir;
    const int w = 37, h = 29, d = 43;
    const std::string path = dir.file("scan.dat");
    const std::vector<uint16_t> samples = scanSamples(w, h, d, 5);
    writeDatFile(path, w, h, d, samples);
    setSampleMapping(SampleMapping::never);
    Volume read;
    ASSERT_TRUE(load(read, path).loaded);
    setSampleMapping(SampleMapping::always);
    writeBytes(dir.file("plain"), {1});
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const struct {
        const char* what;
        std::string cache;
        std::string home;
        const char* says;
    } cases[] = {
        {"a file in the way", dir.file("plain"), savedHome, "plain/lumora: cannot make the cache folder"},
        {"no folder known", "relative", "relative", "no cache folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rules.cacheIn(c.cache);
        setenv("HOME", c.home.c_str(), 1);
        for (int open = 0; open < 2; ++open) {
            Volume mapped;
            const Load mappedLoad = load(mapped, path);
            ASSERT_TRUE(mappedLoad.loaded);
            EXPECT_TRUE(contains(mappedLoad.out, std::string("- No cache file kept (")) &&
                        contains(mappedLoad.out, c.says))
                << mappedLoad.out;
            expectSameAsRead(mapped, read, samples, c.what);
        }
    }
    setenv("HOME", savedHome.c_str(), 1);
}

// A scan deeper than the load's slab of 64 slices, its depth no multiple
// of 8 or of the copy's factor: the bricks, the gradients and the copy's
// slices that reach across a slab's end come out as from the samples read.
TEST(ScanSummary, ScanOfSeveralSlabsGivesTheSameFigures)
{
    Rules rules;
    TempDir dir;
    rules.cacheIn(dir.file("cache"));
    const int w = 21, h = 17, d = 151;
    const std::string path = dir.file("deep.dat");
    const std::vector<uint16_t> samples = scanSamples(w, h, d, 11);
    writeDatFile(path, w, h, d, samples);
    setSampleMapping(SampleMapping::never);
    Volume read;
    ASSERT_TRUE(load(read, path).loaded);
    setSampleMapping(SampleMapping::always);
    for (const char* open : {"first open", "from the cache file"}) {
        Volume mapped;
        const Load mappedLoad = load(mapped, path);
        ASSERT_TRUE(mappedLoad.loaded);
        EXPECT_TRUE(contains(mappedLoad.out, std::string(open) == "first open" ? "kept in the cache file"
                                                                             : "from the cache file"))
            << mappedLoad.out;
        expectSameAsRead(mapped, read, samples, open);
    }
}
