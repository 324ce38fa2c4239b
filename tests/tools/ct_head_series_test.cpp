// The synthetic head CT of lumora-dicom-series, read back through the
// viewer's reader: the grid, spacing, patient orientation and Hounsfield
// window come out as a scanner's series would give them, every voxel is the
// value written, and the values look like a head CT (padding, air, brain,
// skull). The command's errors: a folder that is not empty, bad options.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "ToolRun.h"
#include "tools/CtHeadSeries.h"
#include "tools/DicomSeriesCommand.h"
#include "volume/ScanImport.h"

namespace {

// A small series: 3.2 mm pixels and slices 6.4 mm apart, so the cubic
// resampling puts exactly one new plane between two slices.
CtHeadSeriesOptions smallSeries()
{
    CtHeadSeriesOptions options;
    options.size = 64;
    options.slices = 30;
    options.threadCount = 2;
    return options;
}

bool readSeries(const std::string& folder, bool keepGrid, DatGrid& grid, std::string& report, std::string& error)
{
    ScanImportOptions options;
    options.keepGrid = keepGrid;
    return readScanAsGrid(folder, options, grid, report, error);
}

void expectPatientAxes(const ScanMeta& meta)
{
    // Rows towards the patient's left, columns towards the back, slices in
    // increasing position towards the head: LPS itself.
    ASSERT_TRUE(meta.oriented);
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(meta.axes[axis][i], axis == i ? 1.0 : 0.0) << axis << " " << i;
}

} // namespace

TEST(CtHeadSeries, ReadsBackWithItsGridOrientationWindowAndValues)
{
    const CtHeadSeriesOptions options = smallSeries();
    TempDir dir;
    std::string error;
    ASSERT_TRUE(writeCtHeadSeries(dir.path(), options, error)) << error;
    EXPECT_EQ(listFolder(dir.path()).size(), size_t(options.slices));

    DatGrid grid;
    std::string report;
    ASSERT_TRUE(readSeries(dir.path(), true, grid, report, error)) << error;
    EXPECT_EQ(grid.width, 64);
    EXPECT_EQ(grid.height, 64);
    EXPECT_EQ(grid.depth, 30);
    expectPatientAxes(grid.meta);
    EXPECT_TRUE(grid.meta.hounsfield);
    EXPECT_EQ(grid.meta.windowLow, -1024.0);
    EXPECT_EQ(grid.meta.windowHigh, 3071.0);
    EXPECT_NE(report.find("- Window -1024 .. 3071 HU (CT) mapped to 0 .. 4095: the series' Modality is CT"),
              std::string::npos) << report;
    EXPECT_NE(report.find("int16"), std::string::npos) << report;

    // Plane z of the grid is the slice z places from the bottom: the files'
    // names do not give the order, their positions do. One level per HU.
    const size_t plane = size_t(grid.width) * size_t(grid.height);
    for (int z = 0; z < grid.depth; ++z) {
        const std::vector<int> written = ctHeadSliceValues(options, options.slices - 1 - z);
        ASSERT_EQ(written.size(), plane);
        int mismatches = 0;
        for (size_t i = 0; i < plane; ++i) {
            const int level = std::min(4095, std::max(0, written[i] + 1024));
            if (grid.samples[size_t(z) * plane + i] != level)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << "plane " << z;
    }

    // Cubic voxels of the pixel spacing: 29 steps of 6.4 mm become 58 of 3.2.
    DatGrid cubic;
    report.clear();
    ASSERT_TRUE(readSeries(dir.path(), false, cubic, report, error)) << error;
    EXPECT_NE(report.find("3.2 x 3.2 x 6.4"), std::string::npos) << report;
    EXPECT_EQ(cubic.width, 64);
    EXPECT_EQ(cubic.height, 64);
    EXPECT_EQ(cubic.depth, 59);
    expectPatientAxes(cubic.meta);
}

// A slice through the middle of the cranium at the default grid, row by row
// from the front (row 0) and from the patient's right (column 0).
TEST(CtHeadSeries, ASliceThroughTheCraniumHoldsPaddingAirBrainAndSkull)
{
    const CtHeadSeriesOptions options;  // 256 x 256 pixels of 0.8 mm, 128 slices 1.5 mm apart
    EXPECT_DOUBLE_EQ(ctHeadPixelSpacing(options), 0.8);
    EXPECT_DOUBLE_EQ(ctHeadSliceStep(options), 1.5);
    // Slice 52 lies at z = 99 - 78 = 21 mm, through the widest part of the cranium.
    double position[3];
    ctHeadSlicePosition(options, 52, position);
    EXPECT_DOUBLE_EQ(position[2], 21.0);
    const std::vector<int> slice = ctHeadSliceValues(options, 52);
    auto at = [&slice](int column, int row) { return slice[size_t(row) * 256 + size_t(column)]; };

    EXPECT_EQ(at(0, 0), -3024) << "outside the field of view";
    EXPECT_EQ(at(255, 255), -3024);
    EXPECT_NEAR(at(128, 10), -1000, 40) << "air in front of the face, inside the field of view";
    EXPECT_NEAR(at(128, 134), 30, 40) << "brain";
    // Down the middle column from the front: air, then skin, then the skull
    // (1000 to 1500 HU at its densest), then brain.
    int skullTop = -2000, skullRow = -1;
    for (int row = 10; row < 128; ++row)
        if (at(128, row) > skullTop) {
            skullTop = at(128, row);
            skullRow = row;
        }
    EXPECT_GE(skullTop, 1000);
    EXPECT_LE(skullTop, 1500);
    int firstSoft = -1;
    for (int row = 10; row < skullRow && firstSoft < 0; ++row)
        if (at(128, row) > -200)
            firstSoft = row;
    ASSERT_GE(firstSoft, 0);
    EXPECT_GE(skullRow - firstSoft, 3) << "skin and soft tissue lie over the skull";
    EXPECT_NEAR(at(128, skullRow + 12), 30, 60) << "brain inside the skull";
    // The head is left-right symmetric: the skull is as far from the middle
    // on the patient's right (low columns) as on the left.
    auto skullColumn = [&at](int from, int step) {
        int best = -2000, column = from;
        for (int c = from; c >= 0 && c < 256; c += step)
            if (at(c, 134) > best) {
                best = at(c, 134);
                column = c;
            }
        return column;
    };
    EXPECT_NEAR(127.5 - skullColumn(127, -1), skullColumn(128, 1) - 127.5, 1.5);
}

TEST(CtHeadSeries, CommandWritesIntoANewFolderAndRefusesAFullOneOrBadOptions)
{
    TempDir dir;
    const std::string folder = dir.file("series");
    ToolRun run = runTool(runDicomSeriesCommand, "lumora-dicom-series", {"--size", "32", "--slices", "8", folder});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("- Wrote 8 CT slices of 32 x 32 pixels (6.4 mm, slices 24 mm apart) to " + folder),
              std::string::npos) << run.out;
    EXPECT_EQ(listFolder(folder).size(), 8u);

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{folder}, 1, "not empty"},
        {{"--size", "8", dir.file("other")}, 2, "--size needs a whole number from 16 to 1024"},
        {{"--slices", "two", dir.file("other")}, 2, "--slices needs a whole number from 4 to 1024"},
        {{}, 2, "no FOLDER given"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.message);
        ToolRun refused = runTool(runDicomSeriesCommand, "lumora-dicom-series", bad.arguments);
        EXPECT_EQ(refused.exitCode, bad.exitCode);
        EXPECT_NE(refused.err.find(bad.message), std::string::npos) << refused.err;
    }
    // The refused run left the series as it was.
    EXPECT_EQ(listFolder(folder).size(), 8u);
}
