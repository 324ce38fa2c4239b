// The sample generator: the seven entries of the viewer's list, files that
// load with the right dimensions and scan-like histograms, determinism and
// never overwriting a file that is there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "ToolRun.h"
#include "tools/SampleCommand.h"
#include "tools/SampleSets.h"
#include "volume/Volume.h"

namespace {

// Runs the command's own function in the test and hands back its exit code and its two output
// texts.
ToolRun runSamples(const std::vector<std::string>& arguments)
{
    return runTool(runSamplesCommand, "lumora-samples", arguments);
}

struct ExpectedSet {
    const char* name;
    const char* fileName;
    int width; // 0 where the file name fixes no size
    int height;
    int depth;
};

// The order counts: the tests compare entry i with sampleSets()[i] and expect findSampleSet to
// return i.
const ExpectedSet expectedSets[] = {
    {"cthead", "cthead128x128x128.dat", 128, 128, 128},
    {"hurricane", "hurricane_volume.dat", 0, 0, 0},
    {"lobster", "lobster.dat", 0, 0, 0},
    {"skewed head", "skewed_head.dat", 0, 0, 0},
    {"stagbeetle", "stagbeetle277x277x164.dat", 277, 277, 164},
    {"xmax present", "present246x246x221.dat", 246, 246, 221},
    {"xmas tree", "XMasTree.dat", 0, 0, 0},
};

int nonEmptyBins(const float* bins, int count)
{
    return int(std::count_if(bins, bins + count, [](float bin) { return bin > 0.0f; }));
}

} // namespace

TEST(SampleSets, MatchTheViewersListAndTheSizesInTheFileNames)
{
    const std::vector<SampleSet>& sets = sampleSets();
    // Stops here on a wrong count, since the loop indexes expectedSets by the position in sets.
    ASSERT_EQ(sets.size(), 7u);
    for (size_t i = 0; i < sets.size(); ++i) {
        const ExpectedSet& expected = expectedSets[i];
        EXPECT_STREQ(sets[i].name, expected.name);
        EXPECT_STREQ(sets[i].fileName, expected.fileName);
        if (expected.width > 0) {
            EXPECT_EQ(sets[i].width, expected.width) << expected.fileName;
            EXPECT_EQ(sets[i].height, expected.height) << expected.fileName;
            EXPECT_EQ(sets[i].depth, expected.depth) << expected.fileName;
        }
        // Moderate sizes keep the set small and quick to generate.
        EXPECT_LE(int64_t(sets[i].width) * sets[i].height * sets[i].depth, 300LL * 300 * 300) << expected.fileName;
        EXPECT_EQ(findSampleSet(expected.name), int(i));
        EXPECT_EQ(findSampleSet(expected.fileName), int(i));
    }
    // The file name without its extension finds the entry too, although the listed name has a
    // space instead of the underscore.
    EXPECT_EQ(findSampleSet("skewed_head"), 3);
    EXPECT_EQ(findSampleSet("no such set"), -1);
}

TEST(SampleSets, FullSizeFileHasTheHeaderItsNameAnnounces)
{
    TempDir dir;
    ToolRun run = runSamples({"--only", "cthead", dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string bytes = readTextFile(dir.file("cthead128x128x128.dat"));
    // The header is three 16-bit sizes, 6 bytes, followed by two bytes per voxel: 4194310 bytes in
    // all.
    ASSERT_EQ(bytes.size(), 6u + 2u * 128 * 128 * 128);
    const unsigned char header[6] = {128, 0, 128, 0, 128, 0};
    // The length is given explicitly because the header holds zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(bytes.compare(0, 6, std::string(reinterpret_cast<const char*>(header), 6)), 0);
    EXPECT_NE(run.out.find("- Generated " + dir.file("cthead128x128x128.dat")), std::string::npos) << run.out;
}

TEST(SampleSets, EveryGeneratedFileLoadsWithScanLikeHistograms)
{
    TempDir dir;
    // Must equal the --scale text passed below, because scaledDimensions works out from it the
    // sizes the files should have.
    const double scale = 0.3;
    ToolRun run = runSamples({"--scale", "0.3", dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const SampleSet& set : sampleSets()) {
        SCOPED_TRACE(set.fileName);
        int width = 0, height = 0, depth = 0;
        scaledDimensions(set, scale, width, height, depth);
        std::string path = dir.file(set.fileName);

        // The whole 12-bit range is used: empty background and saturated cores.
        std::string bytes = readTextFile(path);
        ASSERT_EQ(bytes.size(), 6u + 2u * size_t(width) * size_t(height) * size_t(depth));
        unsigned lowest = 65535, highest = 0;
        for (size_t i = 6; i + 1 < bytes.size(); i += 2) {
            // The casts to uint8_t keep a char of 128 or more from being sign-extended into the
            // upper bits. The low byte comes first: 0xff, 0x0f gives 255 + 15 * 256 = 4095.
            unsigned sample = unsigned(uint8_t(bytes[i])) | (unsigned(uint8_t(bytes[i + 1])) << 8);
            lowest = std::min(lowest, sample);
            highest = std::max(highest, sample);
        }
        EXPECT_EQ(lowest, 0u);
        EXPECT_EQ(highest, 4095u);

        Volume volume;
        // Keeps whatever load prints out of the test's own output.
        testing::internal::CaptureStdout();
        volume.load(path);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(volume.getWidth(), width);
        EXPECT_EQ(volume.getHeight(), height);
        EXPECT_EQ(volume.getDepth(), depth);
        float voxels = float(width) * float(height) * float(depth);
        // Soft edges and texture spread the values over many bins, no single
        // bin holds almost everything, and the edges give gradients of many
        // strengths (the empty space keeps most of them in bin 0).
        EXPECT_GE(nonEmptyBins(volume.getIntensityHistogram(), 128), 40);
        // The fullest bin must hold less than 95% of the voxels, so a nearly empty volume fails
        // even if its few other values touch many bins.
        EXPECT_LT(volume.getIntensityHistogramMax(), 0.95f * voxels);
        EXPECT_GE(nonEmptyBins(volume.getGradientHistogram(), 128), 10);
    }
}

TEST(SampleSets, GenerationIsDeterministicWithAnyThreadCount)
{
    for (const SampleSet& set : sampleSets()) {
        // One thread gives the reference, and three must reproduce it sample for sample. A
        // generator whose values depended on how the work is split would differ here.
        DatGrid single = generateSample(set, 0.2, 1);
        DatGrid threaded = generateSample(set, 0.2, 3);
        EXPECT_TRUE(single.samples == threaded.samples) << set.fileName;
    }
    // Two runs of the command write identical bytes.
    TempDir first, second;
    // The first run leaves the thread count at its default and the second forces one thread, so
    // the files are compared across thread counts as well as across runs.
    ASSERT_EQ(runSamples({"--scale", "0.2", "--only", "lobster", first.path()}).exitCode, 0);
    ASSERT_EQ(runSamples({"--scale", "0.2", "--only", "lobster", "--threads", "1", second.path()}).exitCode, 0);
    std::string a = readTextFile(first.file("lobster.dat"));
    // Two empty strings would compare equal, so the first file must be shown to have content.
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == readTextFile(second.file("lobster.dat")));
}

TEST(SampleSets, ExistingFilesAreKeptAndOnlyMissingOnesWritten)
{
    TempDir dir;
    // Four bytes are not even a whole header. The file must still be kept, which shows that its
    // presence alone decides, not its content.
    writeBytes(dir.file("skewed_head.dat"), {'r', 'e', 'a', 'l'});
    ToolRun run = runSamples({"--scale", "0.1", dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readTextFile(dir.file("skewed_head.dat")), "real");
    EXPECT_NE(run.out.find("- Kept " + dir.file("skewed_head.dat") + " (already there)"), std::string::npos) << run.out;
    // Every other file was written, one line each, and no temporary is left.
    std::vector<std::string> expected;
    for (const SampleSet& set : sampleSets())
        expected.push_back(set.fileName);
    std::sort(expected.begin(), expected.end());
    // The comparison is exact, so an extra file fails it as surely as a missing one.
    EXPECT_EQ(listFolder(dir.path()), expected);
    size_t lines = size_t(std::count(run.out.begin(), run.out.end(), '\n'));
    // Six generated files and the one that was kept.
    EXPECT_EQ(lines, 7u);

    // A second run keeps all seven.
    std::string lobster = readTextFile(dir.file("lobster.dat"));
    // This run has no --scale, so a rewritten lobster.dat would not match the small one made at
    // 0.1. The comparison at the end would notice it.
    run = runSamples({dir.path()});
    EXPECT_EQ(run.exitCode, 0);
    size_t kept = 0;
    // Searching again from at + 1 steps past the match just counted. Without that the loop would
    // find the same one forever.
    for (size_t at = run.out.find("- Kept "); at != std::string::npos; at = run.out.find("- Kept ", at + 1))
        ++kept;
    EXPECT_EQ(kept, 7u) << run.out;
    EXPECT_EQ(readTextFile(dir.file("lobster.dat")), lobster);
}

TEST(SampleSets, BadCommandLinesAreRefused)
{
    TempDir dir;
    // In order: no folder, an unknown set, a scale of zero, a scale above the accepted range, a
    // thread count that is no number, an unknown option and two folders.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--only", "unicorn", dir.path()},
        {"--scale", "0", dir.path()},
        {"--scale", "2", dir.path()},
        {"--threads", "x", dir.path()},
        {"--bogus", dir.path()},
        {dir.path(), dir.path()},
    };
    for (const auto& arguments : cases) {
        ToolRun run = runSamples(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("lumora-samples: "), std::string::npos);
    }
    // The cases share one folder, so a single look at the end shows that none of them wrote a file
    // before being refused.
    EXPECT_TRUE(listFolder(dir.path()).empty());
}
