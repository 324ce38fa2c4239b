// The viewer's side of what a scan says about itself, under Xvfb: --window on
// the command line, and the orientation and window of a scan file reaching
// the loaded volume (none for a .dat).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "state/AppState.h"
#include "settings/CommandLine.h"
#include "app/DataSets.h"
#include "views/SliceRenderer.h"

namespace {

// A 4 x 4 x 4 CT in NRRD: padding (-3024 HU) in one corner column, air
// (-1000) in the first row, soft tissue (40) and bone (700), with its
// voxel axes going left, anterior and superior.
void writeCtNrrd(const std::string& path)
{
    // The x direction (-1,0,0) in a right-anterior-superior space makes the first voxel axis run
    // to the left. The empty line made by the double newline ends an NRRD header; the raw samples
    // must start right after it.
    std::string header = "NRRD0004\ntype: short\ndimension: 3\nsizes: 4 4 4\nspace: right-anterior-superior\n"
                         "space directions: (-1,0,0) (0,1,0) (0,0,1)\nendian: little\nencoding: raw\n\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The order of the tests matters: the corner x = 0, y = 0 must be taken before the
                // rest of row y = 0, and that row before the bone column. So x = 3, y = 0 is air,
                // and each slice holds 1 padding, 3 air, 3 bone and 9 tissue voxels.
                int value = x == 0 && y == 0 ? -3024 : y == 0 ? -1000 : x == 3 ? 700 : 40;
                // Low byte first, as the header's "endian: little" demands. Going through uint16_t
                // keeps the two's complement bits: -1000 is 0xFC18 and is written as 18 FC.
                bytes.push_back(static_cast<unsigned char>(uint16_t(int16_t(value)) & 0xff));
                bytes.push_back(static_cast<unsigned char>(uint16_t(int16_t(value)) >> 8));
            }
    writeBytes(path, bytes);
}

} // namespace

TEST(ViewerCommandLine, WindowTakesLowHighOrAuto)
{
    struct Case {
        std::vector<const char*> args;
        bool accepted;
        bool given;
        double low, high;
        bool dataRange;
    };
    // A row's low and high are compared only where given is true, so the 1,2 in the row ending in
    // auto is not checked. The refused rows cover a missing value, a missing bound, equal or
    // reversed bounds, text, non-finite numbers and a capitalised Auto.
    const Case cases[] = {
        {{"scan.nii"}, true, false, 0.0, 0.0, false},
        {{"--window", "-200,1500", "scan.nii"}, true, true, -200.0, 1500.0, false},
        {{"--window", "0.5,2.5e3"}, true, true, 0.5, 2500.0, false},
        {{"--window", "auto", "scan.nii"}, true, false, 0.0, 0.0, true},
        // The last one given counts.
        {{"--window", "auto", "--window", "1,2"}, true, true, 1.0, 2.0, false},
        {{"--window", "1,2", "--window", "auto"}, true, false, 1.0, 2.0, true},
        {{"--window"}, false, false, 0.0, 0.0, false},
        {{"--window", "100"}, false, false, 0.0, 0.0, false},
        {{"--window", "100,100"}, false, false, 0.0, 0.0, false},
        {{"--window", "200,100"}, false, false, 0.0, 0.0, false},
        {{"--window", "-200,"}, false, false, 0.0, 0.0, false},
        {{"--window", "a,b"}, false, false, 0.0, 0.0, false},
        {{"--window", "0,inf"}, false, false, 0.0, 0.0, false},
        {{"--window", "nan,1"}, false, false, 0.0, 0.0, false},
        {{"--window", "Auto"}, false, false, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("lumora")};
        std::string label;
        for (const char* arg : c.args) {
            argv.push_back(const_cast<char*>(arg));
            label += std::string(arg) + " ";
        }
        // A fresh object for each case, so no flag or bound carries over from the row before.
        CommandLine commandLine;
        std::string error;
        const bool accepted = parseCommandLine(int(argv.size()), argv.data(), commandLine, error);
        ASSERT_EQ(accepted, c.accepted) << label << ": " << error;
        // A refusal must name the option in its message; the parsed fields are not looked at then.
        if (!accepted) {
            EXPECT_NE(error.find("--window"), std::string::npos) << label << ": " << error;
            continue;
        }
        EXPECT_EQ(commandLine.windowGiven, c.given) << label;
        EXPECT_EQ(commandLine.windowDataRange, c.dataRange) << label;
        if (c.given) {
            EXPECT_EQ(commandLine.windowLow, c.low) << label;
            EXPECT_EQ(commandLine.windowHigh, c.high) << label;
        }
    }
}

TEST(ViewerDataSets, AScanFileBringsItsOrientationAndWindowToTheVolume)
{
    TempDir dir;
    writeCtNrrd(dir.file("ct.nrrd"));
    const ScanImportOptions savedOptions = dataSetImportOptions;

    struct Case {
        const char* label;
        bool given;
        bool dataRange;
        double low, high;
    };
    // Each row's low and high serve twice, as the window put into the options and as the one
    // expected on the volume. For auto they are the smallest and largest sample, padding included:
    // -3024 and 700.
    const Case cases[] = {
        {"CT window", false, false, -1024.0, 3071.0},
        {"--window auto", false, true, -3024.0, 700.0},
        {"--window -200,1500", true, false, -200.0, 1500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dataSetImportOptions = ScanImportOptions();
        dataSetImportOptions.windowGiven = c.given;
        dataSetImportOptions.window.low = c.low;
        dataSetImportOptions.window.high = c.high;
        dataSetImportOptions.windowDataRange = c.dataRange;
        testing::internal::CaptureStdout();
        const bool loaded = loadDataSet(dir.file("ct.nrrd"));
        // Capturing ends before the assertion, so a failed load still gives standard output back.
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded);
        const ScanMeta& meta = volume.getScanMeta();
        ASSERT_TRUE(meta.oriented);
        // The file's directions with x and y negated, from right-anterior-superior to
        // left-posterior-superior: (-1,0,0) becomes (1,0,0), (0,1,0) becomes (0,-1,0), and z
        // stays.
        const double lps[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
        for (int axis = 0; axis < 3; ++axis)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(meta.axes[axis][i], lps[axis][i]) << axis << " " << i;
        EXPECT_TRUE(meta.hounsfield);
        EXPECT_TRUE(meta.windowKnown);
        EXPECT_EQ(meta.windowLow, c.low);
        EXPECT_EQ(meta.windowHigh, c.high);
    }
    dataSetImportOptions = savedOptions;

    // The data set shown before: a .dat says nothing about itself.
    testing::internal::CaptureStdout();
    // The volume still holds the oriented scan here, so the checks below also show that loading a
    // .dat clears the earlier orientation and window.
    const bool restored = loadDataSet(volumeFiles[loadedVolumeIndex]);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(restored);
    uploadVolumeTexture();
    EXPECT_FALSE(volume.getScanMeta().oriented);
    EXPECT_FALSE(volume.getScanMeta().windowKnown);
}
