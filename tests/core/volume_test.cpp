#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestFiles.h"
#include "base/ThreadPool.h"
#include "base/AvailableMemory.h"
#include "volume/DatFile.h"
#include "volume/MagnitudeBricks.h"
#include "volume/SampleFloats.h"
#include "volume/Volume.h"

namespace {

// 3 x 3 x 3 samples: the nine at x = 2 are 4095, all others 0.
std::vector<uint16_t> wallAtXTwo()
{
    // Samples are stored with x running fastest, at index x + 3 * (y + 3 * z), so x = 2 is every
    // third element starting at 2.
    std::vector<uint16_t> samples(27, 0);
    for (int i = 2; i < 27; i += 3)
        samples[size_t(i)] = 4095;
    return samples;
}

// Result of one load: the returned flag and the text written to each stream while it ran.
struct Console {
    bool loaded = false;
    std::string out;
    std::string err;
};

// Both captures start before the load and end before the caller checks anything, so failure
// messages of the checks do not end up in the captured text.
Console loadCapturing(Volume& volume, const std::string& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Console console;
    console.loaded = volume.load(path);
    console.err = testing::internal::GetCapturedStderr();
    console.out = testing::internal::GetCapturedStdout();
    return console;
}

// Takes the samples by value so that they can be moved into the load; the caller passes a
// temporary or gives up a copy.
Console loadSamplesCapturing(Volume& volume, const std::string& name, int width, int height, int depth,
                             std::vector<uint16_t> samples)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Console console;
    console.loaded = volume.loadSamples(name, width, height, depth, std::move(samples));
    console.err = testing::internal::GetCapturedStderr();
    console.out = testing::internal::GetCapturedStdout();
    return console;
}

// The bins hold whole counts, and a float stores those exactly up to 16777216, so the sum can be
// compared with == for the small fixtures used here.
float binSum(const float* bins)
{
    float sum = 0.0f;
    for (int i = 0; i < Volume::histogramSize; ++i)
        sum += bins[i];
    return sum;
}

} // namespace

// Before any load the volume is a valid 1 x 1 x 1 grid of value 0, so its getters can be called,
// but that voxel is not counted: the histogram figures are 0.
TEST(Volume, StartsAsOneEmptyVoxel)
{
    Volume volume;
    EXPECT_EQ(volume.getWidth(), 1);
    EXPECT_EQ(volume.getHeight(), 1);
    EXPECT_EQ(volume.getDepth(), 1);
    EXPECT_EQ(volume.getHistogramSize(), 128);
    EXPECT_EQ(volume.getVoxel(0, 0, 0).getValue(), 0.0f);
    EXPECT_EQ(volume.getGradientMagnitude(0, 0, 0), 0.0f);
    EXPECT_EQ(volume.getIntensityHistogramMax(), 0.0f);
    EXPECT_EQ(volume.getGradientHistogramAverage(), 0.0f);
}

TEST(Volume, LoadsWallFixtureWithHistogramsGradientsAndConsole)
{
    TempDir dir;
    std::string path = dir.file("wall.dat");
    writeDatFile(path, 3, 3, 3, wallAtXTwo());
    Volume volume;
    Console console = loadCapturing(volume, path);

    // The whole text is compared, including the carriage returns that let a progress line
    // overwrite itself. Three slices give the steps 0, 50 and 100 percent.
    EXPECT_EQ(console.out, "- Loading file '" + path + "' ... \n"
                           "- Freeing unused memory ... \r- Freeing unused memory ... done\n"
                           "- File loaded.\n"
                           "\r- Preparing data (0% finished)\r- Preparing data (50% finished)"
                           "\r- Preparing data (100% finished)\n"
                           "\r- Calculating gradients (0% finished) ...\r- Calculating gradients (50% finished) ..."
                           "\r- Calculating gradients (100% finished) ...\n"
                           "\r- Re-Calculating gradients (100% finished) ...\n");
    EXPECT_EQ(console.err, "");
    EXPECT_TRUE(console.loaded);

    ASSERT_EQ(volume.getWidth(), 3);
    ASSERT_EQ(volume.getHeight(), 3);
    ASSERT_EQ(volume.getDepth(), 3);
    const float* data = volume.getVoxelData();
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                float expected = x == 2 ? 1.0f : 0.0f;
                EXPECT_EQ(volume.getVoxel(x, y, z).getValue(), expected);
                EXPECT_EQ(data[x + 3 * (y + 3 * z)], expected);
                // Only the centre voxel has neighbours on both sides along every axis. Its x
                // difference is (0 - 1) / 2, the other two cancel, so the magnitude is 0.5; border
                // voxels are 0.
                float magnitude = (x == 1 && y == 1 && z == 1) ? 0.5f : 0.0f;
                EXPECT_EQ(volume.getGradientMagnitude(x, y, z), magnitude) << x << y << z;
            }

    const float* intensity = volume.getIntensityHistogram();
    // A value v goes to bin v * 128, limited to 127. The 18 zeros land in bin 0, and the nine
    // voxels of value 1.0 would land in bin 128, so they are counted in the last bin.
    EXPECT_EQ(intensity[0], 18.0f);
    EXPECT_EQ(intensity[127], 9.0f);
    EXPECT_EQ(binSum(intensity), 27.0f);
    EXPECT_EQ(volume.getIntensityHistogramMax(), 18.0f);
    // The intensity average leaves out bin 0, so the 18 empty voxels do not count: the other 127
    // bins hold 9, which gives 9 / 127.
    EXPECT_FLOAT_EQ(volume.getIntensityHistogramAverage(), 9.0f / 127.0f);

    const float* gradient = volume.getGradientHistogram();
    EXPECT_EQ(gradient[0], 26.0f);
    // The centre magnitude 0.5 falls into bin 0.5 * 128 = 64.
    EXPECT_EQ(gradient[64], 1.0f);
    EXPECT_EQ(binSum(gradient), 27.0f);
    EXPECT_EQ(volume.getGradientHistogramMax(), 26.0f);
    // Unlike the intensity average, this one includes bin 0 in the sum, 26 + 1 = 27, but still
    // divides by 127.
    EXPECT_FLOAT_EQ(volume.getGradientHistogramAverage(), 27.0f / 127.0f);
}

TEST(Volume, ClampsSamplesAboveTwelveBits)
{
    TempDir dir;
    std::string path = dir.file("ramp.dat");
    writeDatFile(path, 4, 1, 1, {0, 2048, 4095, 65535});
    Volume volume;
    loadCapturing(volume, path);
    EXPECT_EQ(volume.getVoxel(0, 0, 0).getValue(), 0.0f);
    // 2048 / 4095 is just above one half, and times 128 it is about 64.02, hence bin 64 below.
    // 4095 and 65535 both become 1.0 and share bin 127.
    EXPECT_FLOAT_EQ(volume.getVoxel(1, 0, 0).getValue(), 2048.0f / 4095.0f);
    EXPECT_EQ(volume.getVoxel(2, 0, 0).getValue(), 1.0f);
    EXPECT_EQ(volume.getVoxel(3, 0, 0).getValue(), 1.0f);
    const float* intensity = volume.getIntensityHistogram();
    EXPECT_EQ(intensity[0], 1.0f);
    EXPECT_EQ(intensity[64], 1.0f);
    EXPECT_EQ(intensity[127], 2.0f);
    EXPECT_EQ(binSum(intensity), 4.0f);
}

TEST(Volume, ShortFileLoadsWithZerosAndWarns)
{
    TempDir dir;
    std::string path = dir.file("cut.dat");
    // Five samples fill the indices 0 to 4. Voxel (1, 1, 0) has index 1 + 3 * 1 = 4 and is the
    // last one held; (2, 1, 0) at index 5 is the first one read as 0. The histogram counts the
    // missing 22 as zeros.
    writeDatFile(path, 3, 3, 3, std::vector<uint16_t>(5, 4095));
    Volume volume;
    Console console = loadCapturing(volume, path);
    EXPECT_NE(console.err.find(path), std::string::npos) << console.err;
    EXPECT_NE(console.err.find("holds 5 of 27 samples"), std::string::npos) << console.err;
    EXPECT_EQ(console.err.find("+ Error"), std::string::npos);
    EXPECT_TRUE(console.loaded);
    ASSERT_EQ(volume.getDepth(), 3);
    EXPECT_EQ(volume.getVoxel(1, 1, 0).getValue(), 1.0f);
    EXPECT_EQ(volume.getVoxel(2, 1, 0).getValue(), 0.0f);
    EXPECT_EQ(volume.getVoxel(2, 2, 2).getValue(), 0.0f);
    EXPECT_EQ(volume.getIntensityHistogram()[0], 22.0f);
    EXPECT_EQ(volume.getIntensityHistogram()[127], 5.0f);
}

// Each case breaks one condition of the loader, and the same volume goes through all of them, so
// damage done by one refusal would also show in the later cases.
TEST(Volume, RefusedFilesLeaveThePreviousDataSetWhole)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason;
        bool folder = false;
    };
    // The header is three 16-bit sizes, low byte first: 0x44, 1 is 0x0144 = 324 and 0, 0x10 is
    // 4096. The samples that follow have the same byte order, so 0xff, 0x0f is 4095.
    const std::vector<Case> cases = {
        {"empty.dat", {}, "shorter than the 6-byte header"},
        {"header4.dat", {3, 0, 3, 0}, "shorter than the 6-byte header"},
        {"zero.dat", {0, 0, 0x44, 1, 56, 0}, "header announces 0 x 324 x 56 voxels"},
        {"zerodepth.dat", {3, 0, 3, 0, 0, 0, 1, 0}, "header announces 3 x 3 x 0 voxels"},
        {"huge.dat", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "header announces 65535 x 65535 x 65535 voxels"},
        // One slice more than the 256^3 grid a short file may leave to zeros.
        {"tiny.dat", {0, 1, 0, 1, 1, 1, 0xff, 0x0f},
         "header announces 256 x 256 x 257 voxels, but the file holds only 1 samples; too few to read the rest as 0"},
        {"few.dat", {0, 0x10, 0, 0x10, 2, 0, 1, 0, 2, 0, 3, 0}, "header announces 4096 x 4096 x 2 voxels, but the file holds only 3 samples"},
        // A folder is not to be called a short file.
        {"folder.dat", {}, "not a regular file", true},
    };
    TempDir dir;
    std::string good = dir.file("wall.dat");
    writeDatFile(good, 3, 3, 3, wallAtXTwo());
    Volume volume;
    loadCapturing(volume, good);

    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        if (c.folder)
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else
            writeBytes(path, c.bytes);
        Console console = loadCapturing(volume, path);
        EXPECT_FALSE(console.loaded) << c.name;
        // The output stops after the first line. The message about freeing memory is missing, so
        // the refusal comes before the old data set is given up.
        EXPECT_EQ(console.out, "- Loading file '" + path + "' ... \n") << c.name;
        // rfind with position 0 can only match at the start, so this checks that the message
        // begins with the error heading and the path.
        EXPECT_EQ(console.err.rfind("+ Error loading file.\n\n" + path + ": ", 0), 0u) << console.err;
        EXPECT_NE(console.err.find(c.reason), std::string::npos) << console.err;

        EXPECT_EQ(volume.getWidth(), 3);
        EXPECT_EQ(volume.getHeight(), 3);
        EXPECT_EQ(volume.getDepth(), 3);
        EXPECT_EQ(volume.getVoxel(2, 1, 1).getValue(), 1.0f);
        EXPECT_EQ(volume.getGradientMagnitude(1, 1, 1), 0.5f);
        EXPECT_EQ(volume.getIntensityHistogram()[127], 9.0f);
        EXPECT_EQ(volume.getGradientHistogram()[64], 1.0f);
        EXPECT_EQ(volume.getIntensityHistogramMax(), 18.0f);
        EXPECT_FLOAT_EQ(volume.getGradientHistogramAverage(), 27.0f / 127.0f);
    }
}

// A FIFO named .dat is refused at once: the open does not wait for a writer
// that never comes. Run in a child process with an alarm, so a load that
// blocks fails the test instead of hanging it.
TEST(Volume, FifoIsRefusedWithoutWaiting)
{
    TempDir dir;
    const std::string good = dir.file("wall.dat");
    const std::string fifo = dir.file("pipe.dat");
    writeDatFile(good, 3, 3, 3, wallAtXTwo());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The child gets its own copy of the process, so a blocked open or a signal there cannot take
    // down the test run. It reports back through its exit status alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If the load blocks, SIGALRM ends the child after five seconds, and the parent sees a
        // signal instead of an exit.
        alarm(5);
        setThreadCount(1); // the parent's workers do not exist in the child
        Volume volume;
        // A good volume is loaded first, so that the exit status also tells whether the refused
        // FIFO left it in place.
        Console console = loadCapturing(volume, good);
        console = loadCapturing(volume, fifo);
        const bool refused = !console.loaded && console.err == "+ Error loading file.\n\n" + fifo +
                                                                   ": not a regular file\n";
        // _exit ends the child at once, without running the destructors of objects copied from the
        // parent or its exit handlers. Status 0 means that the FIFO was refused with the exact
        // message and the wall data is still there.
        _exit(refused && volume.getWidth() == 3 && volume.getVoxel(2, 1, 1).getValue() == 1.0f ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the load of a FIFO did not return (signal " << WTERMSIG(status) << ")";
    // The exit status has a meaning only if the child exited by itself; -1 stands for an end by
    // signal and fails the comparison with 0.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// Only the start of the message is compared, up to the path; the reason that follows is left open.
TEST(Volume, MissingFileKeepsInitialState)
{
    TempDir dir;
    std::string path = dir.file("absent.dat");
    Volume volume;
    Console console = loadCapturing(volume, path);
    EXPECT_FALSE(console.loaded);
    EXPECT_EQ(console.err.rfind("+ Error loading file.\n\n" + path + ": ", 0), 0u) << console.err;
    EXPECT_EQ(volume.getWidth(), 1);
    EXPECT_EQ(volume.getVoxel(0, 0, 0).getValue(), 0.0f);
    EXPECT_EQ(volume.getGradientMagnitude(0, 0, 0), 0.0f);
    EXPECT_EQ(volume.getIntensityHistogramMax(), 0.0f);
}

// The second file is all zeros, so the 9 in intensity bin 127 and the 1 in gradient bin 64 would
// remain if counts were added to those of the first load instead of starting again.
TEST(Volume, SecondLoadReplacesEveryHistogram)
{
    TempDir dir;
    std::string first = dir.file("wall.dat");
    std::string second = dir.file("dark.dat");
    writeDatFile(first, 3, 3, 3, wallAtXTwo());
    writeDatFile(second, 4, 4, 4, std::vector<uint16_t>(64, 0));
    Volume volume;
    loadCapturing(volume, first);
    loadCapturing(volume, second);
    EXPECT_EQ(volume.getWidth(), 4);
    EXPECT_EQ(volume.getIntensityHistogram()[0], 64.0f);
    EXPECT_EQ(volume.getIntensityHistogram()[127], 0.0f);
    EXPECT_EQ(volume.getGradientHistogram()[0], 64.0f);
    EXPECT_EQ(volume.getGradientHistogram()[64], 0.0f);
    EXPECT_EQ(volume.getIntensityHistogramMax(), 64.0f);
    // All 64 voxels are in bin 0, which the intensity average skips, so it is 0; the gradient
    // average counts that bin and gives 64 / 127.
    EXPECT_EQ(volume.getIntensityHistogramAverage(), 0.0f);
    EXPECT_EQ(volume.getGradientHistogramMax(), 64.0f);
    EXPECT_FLOAT_EQ(volume.getGradientHistogramAverage(), 64.0f / 127.0f);
}

// With one slice the first is also the last, and the progress must still end at 100 percent. No
// voxel has a neighbour in z, so all nine gradients are 0.
TEST(Volume, SingleSliceLoadsAndReportsFinished)
{
    TempDir dir;
    std::string path = dir.file("flat.dat");
    writeDatFile(path, 3, 3, 1, std::vector<uint16_t>(9, 4095));
    Volume volume;
    Console console = loadCapturing(volume, path);
    EXPECT_NE(console.out.find("\r- Preparing data (100% finished)\n"), std::string::npos) << console.out;
    EXPECT_NE(console.out.find("\r- Calculating gradients (100% finished) ...\n"), std::string::npos);
    EXPECT_EQ(volume.getDepth(), 1);
    EXPECT_EQ(volume.getGradientHistogram()[0], 9.0f);
    EXPECT_EQ(volume.getGradientHistogramMax(), 9.0f);
    EXPECT_EQ(volume.getIntensityHistogram()[127], 9.0f);
}

TEST(Volume, GradientVectorRules)
{
    TempDir dir;
    Volume volume;

    // Border voxels are (0, 0, 0) even where every value is 1.0; the interior
    // voxel of a uniform grid has cancelling differences and is (0, 0, 0) too.
    std::string bright = dir.file("bright.dat");
    writeDatFile(bright, 3, 3, 3, std::vector<uint16_t>(27, 4095));
    loadCapturing(volume, bright);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                Vector3 g = volume.getGradientVector(x, y, z);
                EXPECT_EQ(g.getX(), 0.0f);
                EXPECT_EQ(g.getY(), 0.0f);
                EXPECT_EQ(g.getZ(), 0.0f);
            }

    // Higher values at x + 1: the vector points towards lower x.
    std::string wall = dir.file("wall.dat");
    writeDatFile(wall, 3, 3, 3, wallAtXTwo());
    loadCapturing(volume, wall);
    Vector3 g = volume.getGradientVector(1, 1, 1);
    // The raw difference is (0 - 1) / 2 = -0.5, so a result of -1 shows that the vector is
    // returned with unit length, while the stored magnitude of this voxel is 0.5.
    EXPECT_EQ(g.getX(), -1.0f);
    EXPECT_EQ(g.getY(), 0.0f);
    EXPECT_EQ(g.getZ(), 0.0f);
}

// A voxel needs a neighbour on both sides along all three axes to get a gradient, so a grid with
// any side below 3 has none and all n voxels fall into gradient bin 0.
TEST(Volume, ThinGridsHaveNoInteriorGradients)
{
    struct Case {
        int width, height, depth;
    };
    const Case cases[] = {{1, 3, 3}, {2, 3, 3}, {3, 2, 3}, {3, 3, 2}, {4, 4, 1}};
    TempDir dir;
    for (const Case& c : cases) {
        int n = c.width * c.height * c.depth;
        std::vector<uint16_t> samples(static_cast<size_t>(n), 0);
        // Neighbouring samples differ (0, 977, 1954, ...), so a gradient computed by mistake on a
        // border voxel would not cancel to 0 and would leave bin 0.
        for (int i = 0; i < n; ++i)
            samples[size_t(i)] = uint16_t((i * 977) % 4096);
        std::string path = dir.file("thin.dat");
        writeDatFile(path, c.width, c.height, c.depth, samples);
        Volume volume;
        loadCapturing(volume, path);
        ASSERT_EQ(volume.getWidth(), c.width);
        EXPECT_EQ(volume.getGradientHistogram()[0], float(n)) << c.width << c.height << c.depth;
        EXPECT_EQ(volume.getGradientHistogramMax(), float(n));
        EXPECT_EQ(binSum(volume.getIntensityHistogram()), float(n));
    }
}

TEST(Volume, SamplesInMemoryLoadLikeTheSameDatFile)
{
    TempDir dir;
    std::string path = dir.file("wall.dat");
    writeDatFile(path, 3, 3, 3, wallAtXTwo());
    Volume fromFile;
    Console fileConsole = loadCapturing(fromFile, path);

    Volume fromMemory;
    // The path is passed as the name, because the name appears in the console text and both
    // outputs are compared as a whole.
    Console console = loadSamplesCapturing(fromMemory, path, 3, 3, 3, wallAtXTwo());
    ASSERT_TRUE(console.loaded) << console.err;
    EXPECT_EQ(console.out, fileConsole.out);
    EXPECT_EQ(console.err, "");
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(fromMemory.getVoxelData()[i], fromFile.getVoxelData()[i]);
        EXPECT_EQ(fromMemory.getGradientMagnitudeData()[i], fromFile.getGradientMagnitudeData()[i]);
    }
    for (int bin = 0; bin < Volume::histogramSize; ++bin) {
        EXPECT_EQ(fromMemory.getIntensityHistogram()[bin], fromFile.getIntensityHistogram()[bin]);
        EXPECT_EQ(fromMemory.getGradientHistogram()[bin], fromFile.getGradientHistogram()[bin]);
    }
    const BrickGrid& grid = fromMemory.getBrickGrid();
    // The 3 x 3 x 3 grid fits into one brick, whose range covers both the zeros and the wall of
    // 1.0.
    ASSERT_EQ(grid.minimum.size(), 1u);
    EXPECT_EQ(grid.minimum[0], 0.0f);
    EXPECT_EQ(grid.maximum[0], 1.0f);
}

TEST(Volume, SamplesInMemoryWithBadSizesAreRefused)
{
    struct Case {
        int width, height, depth;
        size_t samples;
        const char* reason;
    };
    const Case cases[] = {
        {0, 3, 3, 0, "each side must be 1 to 65535"},
        {3, -1, 3, 0, "each side must be 1 to 65535"},
        {65536, 1, 1, 65536, "each side must be 1 to 65535"},
        {65535, 65535, 2, 0, "a slice of more than 1073741824 voxels"},
        {3, 3, 3, 26, "holds 26 samples for 3 x 3 x 3 voxels"},
        {3, 3, 3, 28, "holds 28 samples for 3 x 3 x 3 voxels"},
    };
    Volume volume;
    ASSERT_TRUE(loadSamplesCapturing(volume, "wall", 3, 3, 3, wallAtXTwo()).loaded);
    for (const Case& c : cases) {
        Console console =
            loadSamplesCapturing(volume, "scan.nii", c.width, c.height, c.depth, std::vector<uint16_t>(c.samples, 7));
        EXPECT_FALSE(console.loaded);
        EXPECT_EQ(console.out, "- Loading file 'scan.nii' ... \n");
        EXPECT_EQ(console.err.rfind("+ Error loading file.\n\nscan.nii: ", 0), 0u) << console.err;
        EXPECT_NE(console.err.find(c.reason), std::string::npos) << console.err;
        EXPECT_EQ(volume.getWidth(), 3);
        EXPECT_EQ(volume.getVoxel(2, 1, 1).getValue(), 1.0f);
        EXPECT_EQ(volume.getGradientMagnitude(1, 1, 1), 0.5f);
        EXPECT_EQ(volume.getBrickGrid().maximum[0], 1.0f);
    }
}

namespace {

// Odd-sized noise with values above 12 bits, so every bin, the clamp and
// the brick edges are busy; deterministic from the index.
std::vector<uint16_t> noiseSamples(size_t count)
{
    std::vector<uint16_t> samples(count);
    uint32_t state = 12345u;
    for (uint16_t& sample : samples) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every machine.
        state = state * 1664525u + 1013904223u;
        // The shift keeps the top 13 bits: the first state is 87628868, which gives 167. Values
        // from 4096 up exceed 12 bits and exercise the clamp to 1.0.
        sample = uint16_t(state >> 19); // 0..8191
    }
    return samples;
}

// Reads the thread count when it is created and sets it again at the end of the scope, also when
// an ASSERT leaves the test early.
struct ThreadCountGuard {
    int saved = threadCount();
    ~ThreadCountGuard() { setThreadCount(saved); }
};

// Compares two volumes bit for bit, so even 0.0 against -0.0 counts as a difference. The sizes are
// checked with ASSERT first: on a mismatch the function returns before memcmp could read past the
// end of the smaller array.
void expectSameVolume(const Volume& a, const Volume& b, const std::string& what)
{
    ASSERT_EQ(a.getWidth(), b.getWidth()) << what;
    ASSERT_EQ(a.getHeight(), b.getHeight()) << what;
    ASSERT_EQ(a.getDepth(), b.getDepth()) << what;
    const size_t n = size_t(a.getWidth()) * size_t(a.getHeight()) * size_t(a.getDepth());
    EXPECT_EQ(std::memcmp(a.getVoxelData(), b.getVoxelData(), n * sizeof(float)), 0) << what;
    EXPECT_EQ(std::memcmp(a.getGradientMagnitudeData(), b.getGradientMagnitudeData(), n * sizeof(float)), 0) << what;
    EXPECT_EQ(std::memcmp(a.getIntensityHistogram(), b.getIntensityHistogram(), 128 * sizeof(float)), 0) << what;
    EXPECT_EQ(std::memcmp(a.getGradientHistogram(), b.getGradientHistogram(), 128 * sizeof(float)), 0) << what;
    EXPECT_EQ(a.getIntensityHistogramMax(), b.getIntensityHistogramMax()) << what;
    EXPECT_EQ(a.getIntensityHistogramAverage(), b.getIntensityHistogramAverage()) << what;
    EXPECT_EQ(a.getGradientHistogramMax(), b.getGradientHistogramMax()) << what;
    EXPECT_EQ(a.getGradientHistogramAverage(), b.getGradientHistogramAverage()) << what;
    EXPECT_EQ(a.getBrickGrid().minimum, b.getBrickGrid().minimum) << what;
    EXPECT_EQ(a.getBrickGrid().maximum, b.getBrickGrid().maximum) << what;
}

// The load's rule written out voxel by voxel, the way a plain serial loop
// computes it: normalised values, central-difference magnitudes (0 on the
// border) and both histograms.
void expectMatchesTheRule(const Volume& volume, const std::vector<uint16_t>& samples)
{
    const int w = volume.getWidth(), h = volume.getHeight(), d = volume.getDepth();
    const size_t n = size_t(w) * size_t(h) * size_t(d);
    std::vector<float> values(n), magnitudes(n, 0.0f);
    std::vector<float> intensityBins(128, 0.0f), gradientBins(128, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // Samples past the end of the vector count as 0, as for a short file. The division is done
        // in double and rounded to float only once; dividing in float could differ in the last bit
        // and fail the memcmp below.
        double normalized = std::min(1.0, double(i < samples.size() ? samples[i] : 0) / 4095.0);
        values[i] = float(normalized);
        intensityBins[size_t(std::min(127, int(values[i] * 128.0f)))] += 1.0f;
    }
    // The loops leave out the first and last index of each axis, whose magnitude stays at the
    // initial 0. For a side below 3 they do not run at all.
    for (int z = 1; z < d - 1; ++z)
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                const size_t i = size_t(x + w * (y + h * z));
                // The neighbours lie 1, w and w * h elements away for x, y and z. Each difference
                // is the lower neighbour minus the higher one, halved for the distance of two
                // voxels.
                float gx = (values[i - 1] - values[i + 1]) / 2.0f;
                float gy = (values[i - size_t(w)] - values[i + size_t(w)]) / 2.0f;
                float gz = (values[i - size_t(w * h)] - values[i + size_t(w * h)]) / 2.0f;
                magnitudes[i] = std::sqrt(gx * gx + gy * gy + gz * gz);
            }
    for (float magnitude : magnitudes)
        gradientBins[size_t(std::min(127, int(magnitude * 128.0f)))] += 1.0f;
    EXPECT_EQ(std::memcmp(volume.getVoxelData(), values.data(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(volume.getGradientMagnitudeData(), magnitudes.data(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(volume.getIntensityHistogram(), intensityBins.data(), 128 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(volume.getGradientHistogram(), gradientBins.data(), 128 * sizeof(float)), 0);
}

} // namespace

// The passes run in chunks on every core: whatever the thread count, every
// array and figure must be the one-thread result, bit for bit, and that must
// be the rule computed voxel by voxel in a plain loop. The fixture is large
// enough for many chunks, most of them spanning two slices; the short file
// also checks that the part it leaves out (never written, only counted)
// equals the same grid with its zeros written out in the file.
TEST(Volume, EveryThreadCountGivesTheOneThreadResult)
{
    ThreadCountGuard guard;
    // One slice has 37 * 53 = 1961 voxels and the grid 198061. The cut file holds 40 full slices
    // and 31 samples, 78471 in all, so it ends inside the first row of slice 40 and not at a slice
    // or row boundary.
    const int w = 37, h = 53, d = 101;
    const size_t n = size_t(w) * h * d;
    const size_t held = size_t(w) * h * 40 + 31;
    TempDir dir;
    std::string full = dir.file("full.dat");
    std::string cut = dir.file("cut.dat");
    std::string padded = dir.file("padded.dat");
    std::vector<uint16_t> samples = noiseSamples(n);
    writeDatFile(full, w, h, d, samples);
    samples.resize(held);
    writeDatFile(cut, w, h, d, samples);
    // From here on samples holds the cut data followed by zeros, which is what the cut file must
    // load as. The uncut noise is therefore generated again for the check of the full file.
    samples.resize(n, 0);
    writeDatFile(padded, w, h, d, samples);

    const std::vector<uint16_t> fullSamples = noiseSamples(n);
    for (const std::string& path : {full, cut}) {
        // The reference is built on one thread and checked against the plain loop first, so the
        // comparisons after it rest on a verified result.
        setThreadCount(1);
        Volume reference;
        Console referenceConsole = loadCapturing(reference, path);
        ASSERT_TRUE(referenceConsole.loaded) << referenceConsole.err;
        expectMatchesTheRule(reference, path == full ? fullSamples : samples);
        for (int threads : {2, 3, 4}) {
            setThreadCount(threads);
            Volume volume;
            Console console = loadCapturing(volume, path);
            // The console text must match too, so progress lines may not depend on the number of
            // threads or the order in which chunks finish.
            EXPECT_EQ(console.out, referenceConsole.out) << threads;
            expectSameVolume(volume, reference, path + " on " + std::to_string(threads) + " threads");
        }
    }
    // These two loads run on 4 threads, the last count set by the loop.
    Volume fromCut, fromPadded;
    Console cutConsole = loadCapturing(fromCut, cut);
    EXPECT_NE(cutConsole.err.find("holds " + std::to_string(held) + " of " + std::to_string(n) + " samples"),
              std::string::npos)
        << cutConsole.err;
    loadCapturing(fromPadded, padded);
    expectSameVolume(fromCut, fromPadded, "cut against padded");
}

// The floats made on demand, a chunk at a time as they are first read, are
// those the load's rule gives and those made in full at load, for a grid of
// many chunks (whose rows and slices cross chunk ends) read in full and for
// a file cut short inside a slice; so are the histograms and brick grid
// (the arrays read in an order of their own first: last voxel first).
TEST(Volume, FloatsMadeOnDemandAreTheFullOnes)
{
    const int w = 61, h = 47, d = 39;
    const size_t n = size_t(w) * h * d;
    const size_t held = size_t(w) * h * 17 + 29;
    TempDir dir;
    const std::string full = dir.file("full.dat"), cut = dir.file("cut.dat");
    std::vector<uint16_t> samples = noiseSamples(n);
    writeDatFile(full, w, h, d, samples);
    std::vector<uint16_t> cutSamples(samples.begin(), samples.begin() + ptrdiff_t(held));
    writeDatFile(cut, w, h, d, cutSamples);
    for (const std::string& path : {full, cut}) {
        SCOPED_TRACE(path);
        setVoxelsOnDemand(OnDemandRule::never);
        Volume inFull;
        ASSERT_TRUE(loadCapturing(inFull, path).loaded);
        setVoxelsOnDemand(OnDemandRule::always);
        Volume onDemand;
        ASSERT_TRUE(loadCapturing(onDemand, path).loaded);
        setVoxelsOnDemand(OnDemandRule::overBudget);
        EXPECT_FALSE(inFull.voxelsOnDemand());
        EXPECT_EQ(onDemand.voxelsOnDemand(), voxelsOnDemandAvailable());
        const float* values = onDemand.getVoxelData();
        const float* magnitudes = onDemand.getGradientMagnitudeData();
        for (size_t i = n; i-- > 0;) {
            EXPECT_EQ(values[i], inFull.getVoxelData()[i]) << i;
            EXPECT_EQ(magnitudes[i], inFull.getGradientMagnitudeData()[i]) << i;
            if (HasFailure())
                break;
        }
        expectMatchesTheRule(onDemand, path == full ? samples : cutSamples);
        expectSameVolume(onDemand, inFull, "on demand against in full");
        EXPECT_EQ(onDemand.getBrickGrid().flat, inFull.getBrickGrid().flat);
        std::vector<float> copied(n);
        onDemand.copyValues(0, n, copied.data());
        EXPECT_EQ(std::memcmp(copied.data(), inFull.getVoxelData(), n * sizeof(float)), 0);
        // What the ray caster reads: the samples' floats, and the magnitudes
        // in bricks at every place each voxel is stored (its own brick's and
        // the one below's last row), for a grid that ends inside bricks.
        // A short file's samples do not cover the grid: it has neither.
        const bool whole = path == full && onDemand.voxelsOnDemand();
        ASSERT_EQ(onDemand.getSampleData() != nullptr, whole);
        ASSERT_EQ(onDemand.getBrickedMagnitudeData() != nullptr, whole);
        if (!whole)
            continue;
        EXPECT_EQ(inFull.getSampleData(), nullptr);
        const uint16_t* held = onDemand.getSampleData();
        const float* bricked = onDemand.getBrickedMagnitudeData();
        size_t stored = 0;
        for (size_t i = 0; i < magnitudeBrickedLength(w, h, d); ++i) {
            int x, y, z;
            if (!magnitudeBrickedVoxel(i, w, h, d, x, y, z))
                continue;
            ++stored;
            const size_t at = size_t(x) + size_t(w) * (size_t(y) + size_t(h) * size_t(z));
            EXPECT_EQ(volumeSampleValues()[held[at]], inFull.getVoxelData()[at]) << x << " " << y << " " << z;
            EXPECT_EQ(bricked[i], inFull.getGradientMagnitudeData()[at]) << x << " " << y << " " << z;
            if (HasFailure())
                break;
        }
        // 61 x 47 x 39 in bricks of 15 stores 65 x 50 x 41 places of voxels.
        EXPECT_EQ(stored, size_t(65) * 50 * 41);
    }
}

// A ray along z reads the magnitudes in index order a slice apart, a fault
// for each slice it crosses: with the read-ahead along its axis the cache
// makes the next chunks of the walk with each fault, whichever way it goes,
// so a reader waits a few times for a column, not once per slice; every
// magnitude still the one made in full. A row is one 4 KiB chunk here.
TEST(Volume, MagnitudesAlongAnAxisAreMadeAheadOfTheReader)
{
    if (!voxelsOnDemandAvailable())
        GTEST_SKIP() << "the system offers no on-demand faults here";
    const int w = 1024, h = 32, d = 40;
    TempDir dir;
    const std::string path = dir.file("column.dat");
    writeDatFile(path, w, h, d, noiseSamples(size_t(w) * h * d));
    setVoxelsOnDemand(OnDemandRule::never);
    Volume inFull;
    ASSERT_TRUE(loadCapturing(inFull, path).loaded);
    struct Case {
        int axis; // 1 y, 2 z; -1 no read-ahead
        int readAlong; // the axis the column runs along
        bool downwards;
        size_t mostFaults;
    };
    const Case cases[] = {
        {2, 2, true, d / 4}, {2, 2, false, d / 4}, {1, 1, true, h / 4}, {-1, 2, true, d}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.axis) + (c.downwards ? " down" : " up"));
        setVoxelsOnDemand(OnDemandRule::always);
        Volume volume;
        ASSERT_TRUE(loadCapturing(volume, path).loaded);
        setVoxelsOnDemand(OnDemandRule::overBudget);
        volume.adviseMagnitudeReadAhead(c.axis);
        const VoxelCacheStats before = voxelCacheStats();
        const int length = c.readAlong == 2 ? d : h;
        for (int k = 0; k < length; ++k) {
            const int at = c.downwards ? length - 1 - k : k;
            const int y = c.readAlong == 1 ? at : 7, z = c.readAlong == 2 ? at : 9;
            ASSERT_EQ(volume.getGradientMagnitude(300, y, z), inFull.getGradientMagnitude(300, y, z)) << at;
        }
        const VoxelCacheStats after = voxelCacheStats();
        const uint64_t aheadMade = after.chunksReadAhead - before.chunksReadAhead;
        // Chunks made for a fault (read-ahead still under way may not be
        // counted as made yet: this errs low, never high).
        const uint64_t faults = after.chunksMade - before.chunksMade - std::min(after.chunksMade - before.chunksMade, aheadMade);
        EXPECT_LE(faults, c.mostFaults);
        if (c.axis < 0)
            EXPECT_EQ(aheadMade, 0u);
        else
            EXPECT_GT(aheadMade, 0u);
    }
}

// A reader that knows what it will read makes those chunks on its own
// thread: afterwards reading them makes nothing more (no fault), every
// float is the one made in full, and addresses of arrays made in full or of
// no array are left alone.
TEST(Volume, ChunksMadeByTheirReaderNeedNoFault)
{
    if (!voxelsOnDemandAvailable())
        GTEST_SKIP() << "the system offers no on-demand faults here";
    const int w = 300, h = 20, d = 30;
    const size_t n = size_t(w) * h * d;
    TempDir dir;
    const std::string path = dir.file("rows.dat");
    writeDatFile(path, w, h, d, noiseSamples(n));
    setVoxelsOnDemand(OnDemandRule::never);
    Volume inFull;
    ASSERT_TRUE(loadCapturing(inFull, path).loaded);
    setVoxelsOnDemand(OnDemandRule::always);
    Volume volume;
    ASSERT_TRUE(loadCapturing(volume, path).loaded);
    setVoxelsOnDemand(OnDemandRule::overBudget);
    ASSERT_TRUE(volume.voxelsOnDemand());
    // Rows y = 5 of every slice, and a row of each array made in full.
    const float* magnitudes = volume.getGradientMagnitudeData();
    std::vector<const float*> addresses;
    for (int z = 0; z < d; ++z)
        for (int x = 0; x < w; x += 50)
            addresses.push_back(magnitudes + volume.index(x, 5, z));
    static const float elsewhere[16] = {};
    addresses.push_back(inFull.getGradientMagnitudeData());
    addresses.push_back(elsewhere);
    const VoxelCacheStats before = voxelCacheStats();
    makeFloatsPresent(addresses.data(), addresses.size());
    const VoxelCacheStats made = voxelCacheStats();
    EXPECT_GT(made.chunksMadeByReaders - before.chunksMadeByReaders, uint64_t(d) / 2);
    EXPECT_EQ(made.chunksMade - before.chunksMade, made.chunksMadeByReaders - before.chunksMadeByReaders);
    for (int z = 0; z < d; ++z)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(volume.getGradientMagnitude(x, 5, z), inFull.getGradientMagnitude(x, 5, z)) << x << " " << z;
    EXPECT_EQ(voxelCacheStats().chunksMade, made.chunksMade);
    // Asking again makes nothing.
    makeFloatsPresent(addresses.data(), addresses.size());
    EXPECT_EQ(voxelCacheStats().chunksMade, made.chunksMade);
}

// The brick of a coordinate by multiply and shift is its quotient by 15 over
// every coordinate a grid can have, and each voxel's own place holds it.
TEST(Volume, MagnitudeBricksFindEveryVoxel)
{
    for (int c = 0; c <= 65535; ++c)
        ASSERT_EQ(magnitudeBrickOf(c), c / magnitudeBrickOwned) << c;
    const int w = 31, h = 16, d = 46;
    const int bricksX = magnitudeBricksAlong(w), bricksXY = bricksX * magnitudeBricksAlong(h);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const ptrdiff_t i = magnitudeBrickedIndex(x, y, z, bricksX, bricksXY);
                ASSERT_LT(size_t(i), magnitudeBrickedLength(w, h, d));
                int bx, by, bz;
                ASSERT_TRUE(magnitudeBrickedVoxel(size_t(i), w, h, d, bx, by, bz));
                ASSERT_TRUE(bx == x && by == y && bz == z) << x << " " << y << " " << z;
            }
}

namespace {

struct MemoryOverrideGuard {
    ~MemoryOverrideGuard()
    {
        setAvailableMemoryOverride(0);
        setSampleMapping(SampleMapping::overBudget);
    }
};

// Resident memory of this process in bytes.
uint64_t residentBytes()
{
    // The first two numbers in statm are the total and the resident size, both in pages, hence the
    // multiplication by the page size. If the file cannot be opened or parsed, the result is 0.
    FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0, resident = 0;
    if (file) {
        if (std::fscanf(file, "%llu %llu", &size, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
}

} // namespace

// A header that announces more than the machine has free is refused before
// anything large is allocated, for files and for grids in memory alike.
TEST(Volume, VolumeLargerThanFreeMemoryIsRefused)
{
    MemoryOverrideGuard guard;
    // The samples read, not mapped (MappedSamples* below have the mapping).
    setSampleMapping(SampleMapping::never);
    TempDir dir;
    Volume volume;
    ASSERT_TRUE(loadSamplesCapturing(volume, "wall", 3, 3, 3, wallAtXTwo()).loaded);
    // 1000 x 1000 x 100 voxels take 1.2 GB loaded; say 1 GB is free.
    setAvailableMemoryOverride(uint64_t(1) << 30);
    std::string path = dir.file("announces.dat");
    writeBytes(path, {0xe8, 0x03, 0xe8, 0x03, 100, 0});
    Console console = loadCapturing(volume, path);
    EXPECT_FALSE(console.loaded);
    EXPECT_EQ(console.err.rfind("+ Error loading file.\n\n" + path + ": ", 0), 0u) << console.err;
    EXPECT_NE(console.err.find("1000 x 1000 x 100 voxels need about 1145 MB of memory, but only 1024 MB are available"),
              std::string::npos)
        << console.err;

    EXPECT_EQ(volume.getWidth(), 3);
    EXPECT_EQ(volume.getVoxel(2, 1, 1).getValue(), 1.0f);

    // The check counts the samples the file holds too: 128^3 voxels (24 MB
    // loaded) fit in 30 MB with no samples, not with their 4 MB.
    setAvailableMemoryOverride(uint64_t(30) << 20);
    std::string header = dir.file("header.dat");
    writeBytes(header, {128, 0, 128, 0, 128, 0});
    EXPECT_TRUE(loadCapturing(volume, header).loaded);
    std::string whole = dir.file("whole.dat");
    writeDatFile(whole, 128, 128, 128, std::vector<uint16_t>(size_t(1) << 21, 4095));
    console = loadCapturing(volume, whole);
    EXPECT_FALSE(console.loaded);
    EXPECT_NE(console.err.find("need about 28 MB of memory, but only 30 MB are available"), std::string::npos)
        << console.err;
    EXPECT_EQ(volume.getWidth(), 128);
    EXPECT_EQ(volume.getVoxel(0, 0, 0).getValue(), 0.0f);

    setAvailableMemoryOverride(uint64_t(1) << 20);
    console = loadSamplesCapturing(volume, "scan.nii", 64, 64, 64, std::vector<uint16_t>(size_t(1) << 18, 7));
    EXPECT_FALSE(console.loaded);
    EXPECT_NE(console.err.find("scan.nii: 64 x 64 x 64 voxels need about 3 MB of memory, but only 1 MB are available"),
              std::string::npos)
        << console.err;
    EXPECT_EQ(volume.getWidth(), 128);
}

// The memory check counts floats made on demand at the cache's budget, not
// at two floats a voxel: a 160^3 scan (33 MB of floats, 16 MB of texture,
// 8 MB of samples) with a 4 MB cache fits in 40 MB and loads with its floats
// made on demand; with them made in full it needs about 55 MB and is
// refused, naming that figure.
TEST(Volume, MemoryCheckCountsTheCacheNotTheFloats)
{
    if (!voxelsOnDemandAvailable())
        GTEST_SKIP() << "the system offers no on-demand faults here; the floats are always made in full";
    MemoryOverrideGuard guard;
    // The samples read, not mapped (MappedSamples* below have the mapping).
    setSampleMapping(SampleMapping::never);
    const uint64_t previousBudget = voxelCacheBudget();
    setVoxelCacheBudget(voxelCacheFloorBytes);
    TempDir dir;
    const int n = 160;
    const std::string path = dir.file("scan.dat");
    writeDatFile(path, n, n, n, noiseSamples(size_t(n) * n * n));
    setAvailableMemoryOverride(uint64_t(40) << 20);
    struct Case {
        OnDemandRule rule;
        bool loads;
    };
    for (const Case& c : {Case{OnDemandRule::never, false}, Case{OnDemandRule::overBudget, true}}) {
        setVoxelsOnDemand(c.rule);
        Volume volume;
        const Console console = loadCapturing(volume, path);
        EXPECT_EQ(console.loaded, c.loads) << console.err;
        if (c.loads) {
            EXPECT_TRUE(volume.voxelsOnDemand());
            EXPECT_EQ(volume.getWidth(), n);
        } else {
            EXPECT_NE(console.err.find("160 x 160 x 160 voxels need about 55 MB of memory, but only 40 MB are available"),
                      std::string::npos)
                << console.err;
            EXPECT_EQ(volume.getWidth(), 1);
        }
    }
    setVoxelsOnDemand(OnDemandRule::overBudget);
    setVoxelCacheBudget(previousBudget);
}

// A 6-byte file announcing a large grid costs what the file holds: no
// sample buffer of the announced size and no pass writing the zeros, so
// the process grows by far less than the grid's 192 MB.
TEST(Volume, ShortFileCostsWhatItHolds)
{
    TempDir dir;
    std::string path = dir.file("header.dat");
    writeBytes(path, {0, 1, 0, 1, 0, 1, 0xff, 0x0f, 0xff, 0x0f}); // 256 x 256 x 256, two samples
    Volume volume;
    // Measured after the fixture is written and the volume created, so the difference covers the
    // load and its captured output.
    const uint64_t before = residentBytes();
    Console console = loadCapturing(volume, path);
    // The value is used only in the check that a thread sanitizer build leaves out, so the
    // attribute prevents an unused variable warning there.
    [[maybe_unused]] const uint64_t grown = residentBytes() - before;
    ASSERT_TRUE(console.loaded) << console.err;
    EXPECT_NE(console.err.find("holds 2 of 16777216 samples"), std::string::npos) << console.err;
#if !defined(__SANITIZE_THREAD__)
    // (The thread sanitizer's calloc writes its zeros, so there only the
    // results are checked.)
    EXPECT_LT(grown, uint64_t(24) << 20);
#endif
    EXPECT_EQ(volume.getVoxel(1, 0, 0).getValue(), 1.0f);
    EXPECT_EQ(volume.getVoxel(2, 0, 0).getValue(), 0.0f);
    EXPECT_EQ(volume.getVoxel(255, 255, 255).getValue(), 0.0f);
    // Counts this large are at the limit of float: 16777216 is 2^24, and adding 1.0f to it no
    // longer changes it. Both expected counts are still exact.
    EXPECT_EQ(volume.getIntensityHistogram()[0], float(16777216 - 2));
    EXPECT_EQ(volume.getIntensityHistogram()[127], 2.0f);
    EXPECT_EQ(volume.getGradientHistogram()[0], float(16777216));
    // The two bright samples are voxels 0 and 1 of the first row and lie in the first brick. The
    // next brick holds only values the file leaves out, and its maximum must be 0 and not an unset
    // value.
    EXPECT_EQ(volume.getBrickGrid().maximum[0], 1.0f);
    EXPECT_EQ(volume.getBrickGrid().maximum[1], 0.0f);
}

namespace {

struct MappingGuard {
    ~MappingGuard()
    {
        setSampleMapping(SampleMapping::overBudget);
        setVoxelsOnDemand(OnDemandRule::overBudget);
        setAvailableMemoryOverride(0);
    }
};

} // namespace

// Samples mapped from the file give the volume of the samples read, with
// the floats made in full (the mapping then let go) and on demand (the
// mapping kept, the floats made from it); a file cut short is read, never
// mapped, and loads with its zeros as before.
TEST(Volume, MappedSamplesLoadLikeReadOnes)
{
    MappingGuard guard;
    const int w = 61, h = 47, d = 39;
    const size_t n = size_t(w) * h * d;
    TempDir dir;
    const std::string full = dir.file("full.dat"), cut = dir.file("cut.dat");
    const std::vector<uint16_t> samples = noiseSamples(n);
    writeDatFile(full, w, h, d, samples);
    writeDatFile(cut, w, h, d, std::vector<uint16_t>(samples.begin(), samples.begin() + ptrdiff_t(n / 2 + 7)));
    for (const std::string& path : {full, cut})
        for (OnDemandRule floats : {OnDemandRule::never, OnDemandRule::always}) {
            SCOPED_TRACE(path + (floats == OnDemandRule::always ? ", floats on demand" : ", floats in full"));
            setVoxelsOnDemand(floats);
            setSampleMapping(SampleMapping::never);
            Volume read;
            const Console readConsole = loadCapturing(read, path);
            ASSERT_TRUE(readConsole.loaded) << readConsole.err;
            setSampleMapping(SampleMapping::always);
            Volume mapped;
            const Console mappedConsole = loadCapturing(mapped, path);
            ASSERT_TRUE(mappedConsole.loaded) << mappedConsole.err;
            const bool isMapped = path == full;
            EXPECT_EQ(mappedConsole.out.find("- Samples mapped from the file") != std::string::npos, isMapped)
                << mappedConsole.out;
            EXPECT_EQ(mappedConsole.err, readConsole.err);
            EXPECT_EQ(mapped.samplesMapped(), isMapped && mapped.voxelsOnDemand());
            expectSameVolume(mapped, read, "mapped against read");
            EXPECT_EQ(mapped.getBrickGrid().flat, read.getBrickGrid().flat);
            std::vector<float> copied(n);
            mapped.copyValues(0, n, copied.data());
            EXPECT_EQ(std::memcmp(copied.data(), read.getVoxelData(), n * sizeof(float)), 0);
        }
}

// A scan whose samples would not fit in memory is mapped under the start-up
// rule, and the memory check then counts what stays resident (texture,
// the cache's budget, brick data), not the samples: a 160^3 scan with a
// 4 MB cache needs about 28 MB read (8 MB of samples) and 21 MB mapped.
// With 26 MB available it loads mapped (it was refused before); with 20 MB
// it is refused naming the memory the mapped scan needs, the previous data
// set kept.
TEST(Volume, MappedSamplesScanLargerThanMemoryCountsWhatStaysResident)
{
    if (!voxelsOnDemandAvailable())
        GTEST_SKIP() << "the system offers no on-demand faults here; the floats are always made in full";
    MappingGuard guard;
    const uint64_t previousBudget = voxelCacheBudget();
    setVoxelCacheBudget(voxelCacheFloorBytes);
    TempDir dir;
    const int n = 160;
    const std::string path = dir.file("scan.dat");
    writeDatFile(path, n, n, n, noiseSamples(size_t(n) * n * n));
    Volume reference;
    ASSERT_TRUE(loadCapturing(reference, path).loaded);
    EXPECT_TRUE(reference.voxelsOnDemand());
    EXPECT_FALSE(reference.samplesMapped());

    setAvailableMemoryOverride(uint64_t(26) << 20);
    Volume volume;
    Console console = loadCapturing(volume, path);
    ASSERT_TRUE(console.loaded) << console.err;
    EXPECT_TRUE(volume.samplesMapped());
    EXPECT_NE(console.out.find("- Samples mapped from the file (8 MB), read from it when needed\n"), std::string::npos)
        << console.out;
    expectSameVolume(volume, reference, "mapped under the memory check");

    // What stays resident: the cache and the slice texture held to it (4 MiB
    // each), the brick data and the load's flat-row flags.
    setAvailableMemoryOverride(uint64_t(8) << 20);
    Volume kept;
    ASSERT_TRUE(loadSamplesCapturing(kept, "wall", 3, 3, 3, wallAtXTwo()).loaded);
    console = loadCapturing(kept, path);
    EXPECT_FALSE(console.loaded);
    EXPECT_NE(console.err.find(path + ": 160 x 160 x 160 voxels need about 9 MB of memory, but only 8 MB are "
                                      "available (the samples mapped from the file, not counted)"),
              std::string::npos)
        << console.err;
    EXPECT_EQ(kept.getWidth(), 3);
    EXPECT_EQ(kept.getVoxel(2, 1, 1).getValue(), 1.0f);
    setVoxelCacheBudget(previousBudget);
}

// The default cache (half the memory available) counted in full beside the
// slice texture held to it would refuse a mapped scan that opens with a
// smaller cache: a 160^3 scan with 20 MB available needs about 23 MB with
// the default 10 MB cache and opens with 5 MB. A chosen budget is kept (the
// scan refused), and where even a sixteenth of the default is too much the
// scan is refused and the default stays as it was.
TEST(Volume, DefaultCacheGivesWayToAScanThatFitsWithASmallerOne)
{
    if (!voxelsOnDemandAvailable())
        GTEST_SKIP() << "the system offers no on-demand faults here; the floats are always made in full";
    MappingGuard guard;
    TempDir dir;
    const int n = 160;
    const std::string path = dir.file("scan.dat");
    writeDatFile(path, n, n, n, noiseSamples(size_t(n) * n * n));
    Volume reference;
    ASSERT_TRUE(loadCapturing(reference, path).loaded);

    const uint64_t mb = uint64_t(1) << 20;
    setAvailableMemoryOverride(20 * mb);
    resetVoxelCacheBudget();
    Volume volume;
    Console console = loadCapturing(volume, path);
    ASSERT_TRUE(console.loaded) << console.err;
    EXPECT_TRUE(volume.samplesMapped());
    EXPECT_NE(console.out.find("- Cache of floats made 5 MB, not 10 MB, to leave room for the rest of the scan "
                               "(--cache-mb sets it)\n"),
              std::string::npos)
        << console.out;
    EXPECT_EQ(voxelCacheBudget(), 5 * mb);
    EXPECT_FALSE(voxelCacheBudgetChosen());
    expectSameVolume(volume, reference, "mapped with the default cache made smaller");

    setVoxelCacheBudget(10 * mb);
    Volume chosen;
    console = loadCapturing(chosen, path);
    EXPECT_FALSE(console.loaded);
    EXPECT_NE(console.err.find("MB are available (the samples mapped from the file, not counted)"), std::string::npos)
        << console.err;
    EXPECT_EQ(voxelCacheBudget(), 10 * mb);

    setAvailableMemoryOverride(6 * mb);
    resetVoxelCacheBudget();
    const uint64_t defaultBudget = voxelCacheBudget();
    Volume refused;
    console = loadCapturing(refused, path);
    EXPECT_FALSE(console.loaded);
    EXPECT_EQ(console.out.find("- Cache of floats made"), std::string::npos) << console.out;
    EXPECT_EQ(voxelCacheBudget(), defaultBudget);
    resetVoxelCacheBudget();
}

// Every 16-bit sample's float made many at a time is the load's rule
// (min(s, 4095) / 4095 in double, as a float), for runs of every length
// from any start, so the vector lanes and the tail after them agree.
TEST(Volume, SampleFloatsInRunsAreTheRuleForEverySample)
{
    std::vector<uint16_t> samples(65536 + 40);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i * 40503u);
    std::vector<float> made(samples.size());
    sampleFloatsOf(samples.data(), samples.size(), made.data());
    for (size_t i = 0; i < samples.size(); ++i) {
        const float rule = float(std::min(1.0, double(samples[i]) / 4095.0));
        ASSERT_EQ(std::memcmp(&made[i], &rule, sizeof rule), 0) << "sample " << samples[i];
        ASSERT_EQ(volumeSampleValues()[samples[i]], rule) << "sample " << samples[i];
    }
    for (size_t start = 0; start < 5; ++start)
        for (size_t count = 0; count < 70; ++count) {
            std::vector<float> run(count + 1, -1.0f);
            sampleFloatsOf(samples.data() + 4090 + start, count, run.data());
            for (size_t k = 0; k < count; ++k)
                ASSERT_EQ(run[k], made[4090 + start + k]) << start << " " << count;
            ASSERT_EQ(run[count], -1.0f) << "wrote past the run";
        }
}
