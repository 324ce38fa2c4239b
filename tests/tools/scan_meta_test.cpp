// What the conversion keeps beyond the samples, through readScanAsGrid and
// lumora-import: the directions of the voxel axes in LPS patient coordinates
// from NIfTI (sform, else qform; RAS turned to LPS) and NRRD (space
// directions in a patient space), kept through the cubic resampling; and the
// window: -1024 .. 3071 HU for values that look like Hounsfield units
// whatever their padding, the data's own range for anything else, and the
// user's window (or "auto") over both. DICOM has its own fixtures in
// dicom_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nifti2_io.h>

#include "TestFiles.h"
#include "ToolRun.h"
#include "tools/ImportCommand.h"
#include "volume/ScanImport.h"

namespace {

// The CT fixture: 8 x 8 x 4 voxels, per slice a disc of tissue (40 + x HU)
// around a bone core (1200 + z HU) in air (-1000 HU, +-5 of noise); the
// twelve corner voxels outside the scanner's field of view are padding
// (-3024 HU) or, unpadded, air too.
const int ctWidth = 8, ctHeight = 8, ctDepth = 4;

enum class Region { Padding, Air, Tissue, Bone };

Region regionOf(int x, int y)
{
    double dx = x - 3.5, dy = y - 3.5;
    double r = std::sqrt(dx * dx + dy * dy);
    return r > 4.2 ? Region::Padding : r > 3.0 ? Region::Air : r < 1.2 ? Region::Bone : Region::Tissue;
}

double ctValue(int x, int y, int z, bool padded)
{
    switch (regionOf(x, y)) {
    case Region::Padding:
        if (padded)
            return -3024.0;
        [[fallthrough]];
    case Region::Air:
        return -1000.0 + 5.0 * ((x + y + z) % 3 - 1);
    case Region::Tissue:
        return 40.0 + x;
    case Region::Bone:
        return 1200.0 + z;
    }
    return 0.0;
}

// An MRI-like scan of the same shape: dark background, nothing negative.
double mriValue(int x, int y, int z, bool)
{
    switch (regionOf(x, y)) {
    case Region::Padding:
    case Region::Air:
        return 3.0 * ((x + y + z) % 3);
    case Region::Tissue:
        return 600.0 + 10.0 * x;
    case Region::Bone:
        return 1100.0 + z;
    }
    return 0.0;
}

// Signed data spread evenly over -4000 .. 4160 (a phase map, say): below
// -1000, but only 6 of its 256 voxels lie within 100 of -1000.
double rampValue(int x, int y, int z, bool)
{
    return -4000.0 + 32.0 * (x + ctWidth * (y + ctHeight * z));
}

// A CT crop of soft tissue and air only: no bone reaches +300.
double softCropValue(int x, int y, int z, bool padded)
{
    return regionOf(x, y) == Region::Bone ? 100.0 + z : ctValue(x, y, z, padded);
}

using ValueFunction = double (*)(int, int, int, bool);

size_t indexOf(int x, int y, int z) { return size_t(x + ctWidth * (y + ctHeight * z)); }

// The voxels as stored: (value - intercept) / slope, rounded.
std::vector<int16_t> storedField(ValueFunction value, bool padded, double slope, double intercept)
{
    std::vector<int16_t> stored(size_t(ctWidth * ctHeight * ctDepth));
    for (int z = 0; z < ctDepth; ++z)
        for (int y = 0; y < ctHeight; ++y)
            for (int x = 0; x < ctWidth; ++x)
                stored[indexOf(x, y, z)] = int16_t(std::lround((value(x, y, z, padded) - intercept) / slope));
    return stored;
}

// How a NIfTI fixture says where its axes point (RAS+ matrices).
struct NiftiOrientation {
    int sformCode = 0;
    double sform[3][3] = {}; // rows x, y, z; column i is voxel axis i
    int qformCode = 0;
    double qform[3][3] = {}; // a rotation (or a reflected one) times the spacing
};

// Writes a NIfTI-1 file of int16 samples with the NIfTI library.
void writeNifti(const std::string& path, const std::vector<int16_t>& stored, double slope, double intercept,
                const NiftiOrientation& orientation = NiftiOrientation(), const double spacing[3] = nullptr)
{
    const int64_t dims[8] = {3, ctWidth, ctHeight, ctDepth, 1, 1, 1, 1};
    nifti_image* image = nifti_make_new_nim(dims, DT_INT16, 1);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(nifti_set_filenames(image, path.c_str(), 0, 1), 0);
    image->nifti_type = NIFTI_FTYPE_NIFTI1_1;
    std::memcpy(image->data, stored.data(), stored.size() * sizeof(int16_t));
    image->scl_slope = slope;
    image->scl_inter = intercept;
    if (spacing) {
        image->dx = image->pixdim[1] = spacing[0];
        image->dy = image->pixdim[2] = spacing[1];
        image->dz = image->pixdim[3] = spacing[2];
    }
    image->sform_code = orientation.sformCode;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            image->sto_xyz.m[r][c] = orientation.sform[r][c];
    image->qform_code = orientation.qformCode;
    if (orientation.qformCode > 0) {
        nifti_dmat44 matrix = {};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                matrix.m[r][c] = orientation.qform[r][c];
        matrix.m[3][3] = 1.0;
        double qx, qy, qz;
        nifti_dmat44_to_quatern(matrix, &image->quatern_b, &image->quatern_c, &image->quatern_d, &qx, &qy, &qz,
                                &image->dx, &image->dy, &image->dz, &image->qfac);
        image->pixdim[1] = image->dx;
        image->pixdim[2] = image->dy;
        image->pixdim[3] = image->dz;
    }
    nifti_image_write(image);
    nifti_image_free(image);
}

// A NRRD file of the same int16 samples with the given header lines.
void writeNrrd(const std::string& path, const std::vector<int16_t>& stored, const std::string& lines)
{
    std::string header = "NRRD0004\ntype: short\ndimension: 3\nsizes: " + std::to_string(ctWidth) + " "
        + std::to_string(ctHeight) + " " + std::to_string(ctDepth) + "\n" + lines + "endian: little\nencoding: raw\n\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    const unsigned char* data = reinterpret_cast<const unsigned char*>(stored.data());
    bytes.insert(bytes.end(), data, data + stored.size() * sizeof(int16_t));
    writeBytes(path, bytes);
}

bool readScan(const std::string& path, DatGrid& grid, std::string& report, std::string& error,
              const ScanImportOptions& options = ScanImportOptions())
{
    return readScanAsGrid(path, options, grid, report, error);
}

void expectAxes(const ScanMeta& meta, const double expected[3][3])
{
    ASSERT_TRUE(meta.oriented);
    for (int axis = 0; axis < 3; ++axis)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(meta.axes[axis][c], expected[axis][c], 1e-6) << "axis " << axis << ", component " << c;
}

} // namespace

TEST(ScanWindow, HounsfieldDataGetsTheCtWindowAndOtherDataItsOwnRange)
{
    struct Case {
        const char* label;
        ValueFunction value;
        bool padded;
        double slope;     // stored = (value - intercept) / slope
        double intercept;
        bool hounsfield;
    };
    const Case cases[] = {
        {"CT padded with -3024", ctValue, true, 1.0, 0.0, true},
        {"CT without padding", ctValue, false, 1.0, 0.0, true},
        // Stored as HU + 2000, nothing near -1000 until the header's
        // intercept is applied.
        {"CT stored with an offset", ctValue, false, 1.0, -2000.0, true},
        {"MRI", mriValue, false, 1.0, 0.0, false},
        {"signed ramp without air", rampValue, false, 2.0, 0.0, false},
        {"CT crop without bone", softCropValue, true, 1.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeNifti(dir.file("scan.nii"), storedField(c.value, c.padded, c.slope, c.intercept), c.slope, c.intercept);
        DatGrid grid;
        std::string report, error;
        ASSERT_TRUE(readScan(dir.file("scan.nii"), grid, report, error)) << error;
        ASSERT_EQ(grid.samples.size(), size_t(ctWidth * ctHeight * ctDepth));
        EXPECT_TRUE(grid.meta.windowKnown);
        EXPECT_EQ(grid.meta.hounsfield, c.hounsfield);
        double low = 1e300, high = -1e300;
        for (int z = 0; z < ctDepth; ++z)
            for (int y = 0; y < ctHeight; ++y)
                for (int x = 0; x < ctWidth; ++x) {
                    low = std::min(low, c.value(x, y, z, c.padded));
                    high = std::max(high, c.value(x, y, z, c.padded));
                }
        if (c.hounsfield) {
            EXPECT_EQ(grid.meta.windowLow, -1024.0);
            EXPECT_EQ(grid.meta.windowHigh, 3071.0);
            EXPECT_NE(report.find("- Window -1024 .. 3071 HU (CT) mapped to 0 .. 4095: the values look like "
                                  "Hounsfield units"), std::string::npos) << report;
            EXPECT_EQ(report.find("- Values"), std::string::npos) << report;
        } else {
            EXPECT_EQ(grid.meta.windowLow, low);
            EXPECT_EQ(grid.meta.windowHigh, high);
            char line[128];
            std::snprintf(line, sizeof line, "- Values %g .. %g mapped to 0 .. 4095\n", low, high);
            EXPECT_NE(report.find(line), std::string::npos) << report;
        }
        // Every voxel at its value within the window chosen (one level per
        // HU for a CT), padding clipped to 0.
        for (int z = 0; z < ctDepth; ++z)
            for (int y = 0; y < ctHeight; ++y)
                for (int x = 0; x < ctWidth; ++x) {
                    double value = c.value(x, y, z, c.padded);
                    double level = c.hounsfield ? value + 1024.0 : (value - low) * (4095.0 / (high - low));
                    level = std::max(level, 0.0);
                    ASSERT_EQ(grid.samples[indexOf(x, y, z)], std::lround(level)) << x << " " << y << " " << z;
                }
    }
}

TEST(ScanWindow, PaddingDoesNotMoveTheCtWindowAndNrrdIsJudgedTheSameWay)
{
    TempDir dir;
    writeNrrd(dir.file("padded.nrrd"), storedField(ctValue, true, 1.0, 0.0), "");
    writeNrrd(dir.file("plain.nrrd"), storedField(ctValue, false, 1.0, 0.0), "");
    DatGrid padded, plain;
    std::string report, error;
    ASSERT_TRUE(readScan(dir.file("padded.nrrd"), padded, report, error)) << error;
    EXPECT_NE(report.find("values reach -3024 .. 1203 HU; those outside the window are clipped"), std::string::npos)
        << report;
    ASSERT_TRUE(readScan(dir.file("plain.nrrd"), plain, report, error)) << error;
    ASSERT_EQ(padded.samples.size(), plain.samples.size());
    EXPECT_TRUE(padded.meta.hounsfield);
    for (int z = 0; z < ctDepth; ++z)
        for (int y = 0; y < ctHeight; ++y)
            for (int x = 0; x < ctWidth; ++x) {
                size_t i = indexOf(x, y, z);
                if (regionOf(x, y) == Region::Padding)
                    EXPECT_EQ(padded.samples[i], 0);
                else
                    EXPECT_EQ(padded.samples[i], plain.samples[i]) << x << " " << y << " " << z;
            }
}

TEST(ScanWindow, AGivenWindowOrAutoOverridesTheCtWindowInTheImporter)
{
    TempDir dir;
    writeNifti(dir.file("ct.nii"), storedField(ctValue, true, 1.0, 0.0), 1.0, 0.0);
    // Tissue voxel (5, 3, 2) is 45 HU; the data reach -3024 .. 1203.
    const size_t tissue = indexOf(5, 3, 2);
    struct Case {
        std::vector<std::string> window;
        double low, high;
        const char* line;
    };
    const Case cases[] = {
        {{}, -1024.0, 3071.0, "- Window -1024 .. 3071 HU (CT) mapped to 0 .. 4095"},
        {{"--window", "auto"}, -3024.0, 1203.0, "- Values -3024 .. 1203 HU mapped to 0 .. 4095 (--window auto)"},
        {{"--window", "-1000", "1000"}, -1000.0, 1000.0, "- Window -1000 .. 1000 HU mapped to 0 .. 4095 (--window)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> arguments = c.window;
        arguments.push_back(dir.file("ct.nii"));
        arguments.push_back(dir.file("ct.dat"));
        arguments.push_back("--force");
        ToolRun run = runTool(runImportCommand, "lumora-import", arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        std::string bytes = readTextFile(dir.file("ct.dat"));
        ASSERT_EQ(bytes.size(), 6 + 2 * size_t(ctWidth * ctHeight * ctDepth));
        int sample = int(uint8_t(bytes[6 + 2 * tissue])) | int(uint8_t(bytes[7 + 2 * tissue])) << 8;
        EXPECT_EQ(sample, std::lround((45.0 - c.low) / (c.high - c.low) * 4095.0));
    }
    ToolRun run = runTool(runImportCommand, "lumora-import", {"--window", dir.file("ct.nii"), dir.file("x.dat")});
    EXPECT_EQ(run.exitCode, 2);
}

TEST(ScanOrientation, NiftiTakesTheSformElseTheQformInLps)
{
    struct Case {
        const char* label;
        NiftiOrientation orientation;
        bool oriented;
        double lps[3][3]; // expected unit axes
    };
    // RAS+ columns: i to anterior, j to superior, k to the right (1.5 mm).
    NiftiOrientation sformOnly;
    sformOnly.sformCode = 2;
    const double sformColumns[3][3] = {{0, 1, 0}, {0, 0, 1}, {1.5, 0, 0}};
    // A tilted qform: j and k turned about x (0.6, 0.8).
    NiftiOrientation qformOnly;
    qformOnly.qformCode = 1;
    const double qformColumns[3][3] = {{1, 0, 0}, {0, 0.6, 0.8}, {0, -0.8, 0.6}};
    // Both: the sform (identity) wins over the tilted qform.
    NiftiOrientation both = qformOnly;
    both.sformCode = 1;
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // A left-handed qform (qfac -1): k runs to inferior.
    NiftiOrientation reflected;
    reflected.qformCode = 1;
    const double reflectedColumns[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (int axis = 0; axis < 3; ++axis)
        for (int c = 0; c < 3; ++c) {
            sformOnly.sform[c][axis] = sformColumns[axis][c];
            qformOnly.qform[c][axis] = both.qform[c][axis] = qformColumns[axis][c];
            both.sform[c][axis] = identity[axis][c];
            reflected.qform[c][axis] = reflectedColumns[axis][c];
        }
    // A sform code of 0 leaves its matrix unused even when it is filled.
    NiftiOrientation unset;
    unset.sform[0][0] = unset.sform[1][1] = unset.sform[2][2] = 1.0;
    const Case cases[] = {
        {"sform only", sformOnly, true, {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},
        {"qform only", qformOnly, true, {{-1, 0, 0}, {0, -0.6, 0.8}, {0, 0.8, 0.6}}},
        {"sform over qform", both, true, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
        {"reflected qform", reflected, true, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
        {"no codes", unset, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeNifti(dir.file("scan.nii"), storedField(mriValue, false, 1.0, 0.0), 1.0, 0.0, c.orientation);
        DatGrid grid;
        std::string report, error;
        ASSERT_TRUE(readScan(dir.file("scan.nii"), grid, report, error)) << error;
        if (c.oriented)
            expectAxes(grid.meta, c.lps);
        else
            EXPECT_FALSE(grid.meta.oriented);
    }
}

TEST(ScanOrientation, NrrdSpaceDirectionsInAPatientSpaceBecomeLpsAxes)
{
    struct Case {
        const char* label;
        std::string lines;
        bool oriented;
        double lps[3][3];
    };
    const Case cases[] = {
        {"RAS", "space: right-anterior-superior\nspace directions: (-1,0,0) (0,0,1) (0,-1,0)\n", true,
         {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {"LPS oblique", "space: left-posterior-superior\nspace directions: (0.6,0.8,0) (-0.8,0.6,0) (0,0,1)\n", true,
         {{0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1}}},
        {"LAS", "space: left-anterior-superior\nspace directions: (1,0,0) (0,1,0) (0,0,1)\n", true,
         {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
        {"RAS with time", "space: right-anterior-superior-time\nspace directions: (1,0,0,0) (0,1,0,0) (0,0,1,0)\n",
         true, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
        {"scanner space", "space: scanner-xyz\nspace directions: (1,0,0) (0,1,0) (0,0,1)\n", false, {}},
        {"spacings only", "spacings: 1 1 1\n", false, {}},
        {"axes in one plane", "space: left-posterior-superior\nspace directions: (1,0,0) (0,1,0) (1,1,0)\n", false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeNrrd(dir.file("scan.nrrd"), storedField(mriValue, false, 1.0, 0.0), c.lines);
        DatGrid grid;
        std::string report, error;
        ASSERT_TRUE(readScan(dir.file("scan.nrrd"), grid, report, error)) << error;
        if (c.oriented)
            expectAxes(grid.meta, c.lps);
        else
            EXPECT_FALSE(grid.meta.oriented);
    }
}

TEST(ScanOrientation, ResamplingToCubesKeepsTheAxesAndTheWindow)
{
    // Slices 2 mm apart along posterior: resampled to 1 mm cubes.
    TempDir dir;
    writeNrrd(dir.file("ct.nrrd"), storedField(ctValue, true, 1.0, 0.0),
              "space: right-anterior-superior\nspace directions: (-1,0,0) (0,0,1) (0,-2,0)\n");
    NiftiOrientation tilted;
    tilted.qformCode = 1;
    const double columns[3][3] = {{1, 0, 0}, {0, 0.6, 0.8}, {0, -0.8 * 2.0, 0.6 * 2.0}};
    for (int axis = 0; axis < 3; ++axis)
        for (int c = 0; c < 3; ++c)
            tilted.qform[c][axis] = columns[axis][c];
    writeNifti(dir.file("ct.nii"), storedField(ctValue, true, 1.0, 0.0), 1.0, 0.0, tilted);
    struct Case {
        const char* file;
        double lps[3][3];
    };
    const Case cases[] = {
        {"ct.nrrd", {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {"ct.nii", {{-1, 0, 0}, {0, -0.6, 0.8}, {0, 0.8, 0.6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DatGrid grid;
        std::string report, error;
        ASSERT_TRUE(readScan(dir.file(c.file), grid, report, error)) << error;
        EXPECT_NE(report.find("- Resampled"), std::string::npos) << report;
        EXPECT_EQ(grid.depth, (ctDepth - 1) * 2 + 1);
        expectAxes(grid.meta, c.lps);
        EXPECT_TRUE(grid.meta.hounsfield);
        EXPECT_EQ(grid.meta.windowLow, -1024.0);
        EXPECT_EQ(grid.meta.windowHigh, 3071.0);
    }
}
