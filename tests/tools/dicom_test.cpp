// DICOM series through readScanAsGrid and lumora-import: series written here
// with GDCM from a small volume of known values, one file per slice under
// shuffled names, are read in position order with the rescale applied and
// the spacing from the headers; a missing slice, mixed sizes, two series in
// one folder and pixel data that cannot be decoded are refused naming the
// file; a single multi-frame file is read in stored order. The series keeps
// its orientation (rows, columns, slice order) in LPS, and a CT series is
// mapped with the Hounsfield window whatever its padding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include <gdcmAttribute.h>
#include <gdcmFile.h>
#include <gdcmFragment.h>
#include <gdcmSequenceOfFragments.h>

#include <fstream>

#include "TestFiles.h"
#include "ToolRun.h"
#include "tools/DicomSliceWriter.h"
#include "tools/ImportCommand.h"
#include "base/AvailableMemory.h"
#include "volume/DicomChild.h"
#include "volume/DicomReader.h"
#include "volume/ScanImport.h"

namespace {

// The volume: 4 x 3 pixels per slice, 5 slices 2.5 apart, 0.5 pixels.
const int width = 4, height = 3, depth = 5;
const double pixelSpacing = 0.5, sliceStep = 2.5;

// The stored value of a voxel; signed series reach below zero.
int storedValue(int x, int y, int z, bool isSigned) { return 100 * z + 10 * y + x + (isSigned ? -250 : 7); }

struct SliceFile {
    std::string name;
    int z = 0;                  // which slice of the volume
    bool isSigned = true;
    double slope = 2.0;
    double intercept = -1000.0;
    std::string series = "1.2.826.0.1.3680043.2.1125.1";
    int columns = width;
    bool compressed = false;    // JPEG transfer syntax with bytes no decoder accepts
    int frames = 1;             // frames z, z + 1, ... in one file
    std::string modality = "MR";
    // Row and column cosines; slice z lies sliceStep * z * stepSign along
    // their normal from the first.
    double orientation[6] = {1.0, 0.0, 0.0, 0.0, -1.0, 0.0};
    double stepSign = 1.0;
    int paddedStored = 0;       // when not 0, the stored value of pixel (0, 0)
    double drift = 0.0;         // moves slice z by z * drift along the rows (a gantry tilt)
    void (*addElements)(gdcm::DataSet& dataSet) = nullptr; // more elements, or replaced ones
};

void normalOf(const double o[6], double normal[3])
{
    normal[0] = o[1] * o[5] - o[2] * o[4];
    normal[1] = o[2] * o[3] - o[0] * o[5];
    normal[2] = o[0] * o[4] - o[1] * o[3];
}

template <uint16_t Group, uint16_t Element, typename Value>
void putValue(gdcm::DataSet& dataSet, const Value& value)
{
    gdcm::Attribute<Group, Element> attribute;
    attribute.SetValue(value);
    dataSet.Replace(attribute.GetAsDataElement());
}

void writeSlice(const std::string& folder, const SliceFile& slice)
{
    DicomSlice file;
    file.modality = slice.modality;
    file.studyUid = "1.2.826.0.1.3680043.2.1125.9";
    file.seriesUid = slice.series;
    file.instanceUid = slice.series + "." + std::to_string(slice.z + 1);
    // By default slices along -z of the patient with the normal pointing
    // that way too: rows along x, columns along -y, so the normal is -z.
    double normal[3];
    normalOf(slice.orientation, normal);
    const double along = sliceStep * slice.z * slice.stepSign;
    file.position[0] = -10.0 + along * normal[0] + slice.drift * slice.z;
    file.position[1] = 20.0 + along * normal[1];
    file.position[2] = -30.0 + along * normal[2];
    std::copy(slice.orientation, slice.orientation + 6, file.orientation);
    file.pixelSpacing = pixelSpacing;
    file.rows = height;
    file.columns = slice.columns;
    file.frames = slice.frames;
    file.isSigned = slice.isSigned;
    file.slope = slice.slope;
    file.intercept = slice.intercept;
    for (int z = slice.z; z < slice.z + slice.frames; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < slice.columns; ++x) {
                int value = slice.paddedStored != 0 && x == 0 && y == 0 ? slice.paddedStored
                                                                        : storedValue(x, y, z, slice.isSigned);
                file.samples.push_back(uint16_t(int16_t(value)));
            }
    auto amend = [&slice](gdcm::File& written) {
        if (slice.compressed) {
            // Bytes no JPEG decoder accepts.
            gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
            gdcm::Fragment fragment;
            std::vector<char> junk(64, char(0x5a));
            fragment.SetByteValue(junk.data(), uint32_t(junk.size()));
            fragments->AddFragment(fragment);
            gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
            pixelData.SetValue(*fragments);
            pixelData.SetVLToUndefined();
            pixelData.SetVR(gdcm::VR::OB);
            written.GetDataSet().Replace(pixelData);
            written.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::JPEGBaselineProcess1);
        }
        if (slice.addElements)
            slice.addElements(written.GetDataSet());
    };
    std::string error;
    ASSERT_TRUE(writeDicomSlice(folder + "/" + slice.name, file, error, amend)) << error;
}

// The whole series under names whose order is not the slice order.
std::vector<SliceFile> seriesFiles(bool isSigned)
{
    const char* names[depth] = {"c7", "a2", "e9", "b1", "d5"};
    std::vector<SliceFile> slices;
    for (int z = 0; z < depth; ++z) {
        SliceFile slice;
        slice.name = names[z];
        slice.z = z;
        slice.isSigned = isSigned;
        slices.push_back(slice);
    }
    return slices;
}

void writeSeries(const std::string& folder, const std::vector<SliceFile>& slices)
{
    for (const SliceFile& slice : slices)
        writeSlice(folder, slice);
}

// The sample each voxel must get with the default window (the real values'
// minimum and maximum to 0 and 4095), in position order: position z grows
// along the normal (-z of the patient), so slice z of the volume is z.
std::vector<uint16_t> expectedSamples(bool isSigned)
{
    auto real = [isSigned](int x, int y, int z) { return 2.0 * storedValue(x, y, z, isSigned) - 1000.0; };
    double low = real(0, 0, 0), high = real(width - 1, height - 1, depth - 1);
    std::vector<uint16_t> samples;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                samples.push_back(uint16_t(std::lround((real(x, y, z) - low) / (high - low) * 4095.0)));
    return samples;
}

bool readSeries(const std::string& path, bool keepGrid, DatGrid& grid, std::string& report, std::string& error)
{
    ScanImportOptions options;
    options.keepGrid = keepGrid;
    return readScanAsGrid(path, options, grid, report, error);
}

} // namespace

TEST(DicomSeries, ReadsSlicesInPositionOrderWithTheRescaleForSignedAndUnsigned)
{
    for (bool isSigned : {true, false}) {
        SCOPED_TRACE(isSigned ? "signed" : "unsigned");
        TempDir dir;
        writeSeries(dir.path(), seriesFiles(isSigned));
        // The folder, and any one file of it, give the same volume.
        for (const std::string& path : {dir.path(), dir.file("e9")}) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(isReadableScan(path));
            DatGrid grid;
            std::string report, error;
            ASSERT_TRUE(readSeries(path, true, grid, report, error)) << error;
            EXPECT_EQ(grid.width, width);
            EXPECT_EQ(grid.height, height);
            EXPECT_EQ(grid.depth, depth);
            EXPECT_EQ(grid.samples, expectedSamples(isSigned));
            EXPECT_NE(report.find("DICOM series of 5 slices"), std::string::npos) << report;
            EXPECT_NE(report.find(isSigned ? "int16" : "uint16"), std::string::npos) << report;
            EXPECT_NE(report.find("slope 2 and intercept -1000"), std::string::npos) << report;
            EXPECT_NE(report.find("kept as stored"), std::string::npos) << report;
        }
    }
}

TEST(DicomSeries, SpacingFromPixelSpacingAndPositionsGivesCubicVoxels)
{
    TempDir dir;
    writeSeries(dir.path(), seriesFiles(true));
    DatGrid grid;
    std::string report, error;
    ASSERT_TRUE(readSeries(dir.path(), false, grid, report, error)) << error;
    // 0.5 x 0.5 x 2.5: z gets four new planes between two stored slices.
    EXPECT_EQ(grid.width, width);
    EXPECT_EQ(grid.height, height);
    EXPECT_EQ(grid.depth, (depth - 1) * 5 + 1);
    EXPECT_NE(report.find("0.5 x 0.5 x 2.5"), std::string::npos) << report;
    std::vector<uint16_t> stored = expectedSamples(true);
    size_t slice = size_t(width * height);
    // Stored slice 1 is new plane 5; new plane 7 lies 2/5 of the way to slice 2.
    for (size_t i = 0; i < slice; ++i) {
        EXPECT_EQ(grid.samples[5 * slice + i], stored[slice + i]);
        double between = stored[slice + i] + 0.4 * (stored[2 * slice + i] - stored[slice + i]);
        EXPECT_NEAR(grid.samples[7 * slice + i], between, 0.51);
    }
}

TEST(DicomSeries, ImporterTakesTheFolder)
{
    TempDir dir;
    TempDir out;
    writeSeries(dir.path(), seriesFiles(false));
    ToolRun run = runTool(runImportCommand, "lumora-import", {"--keep-grid", dir.path(), out.file("ct.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("- Wrote"), std::string::npos) << run.out;
    std::string bytes = readTextFile(out.file("ct.dat"));
    ASSERT_EQ(bytes.size(), size_t(6 + 2 * width * height * depth));
    EXPECT_EQ(uint8_t(bytes[4]), depth);
}

TEST(DicomSeries, BrokenSeriesAreRefusedNamingTheFile)
{
    struct Case {
        const char* label;
        void (*change)(std::vector<SliceFile>& slices);
        std::vector<std::string> fragments;
    };
    const Case cases[] = {
        {"slice missing", [](std::vector<SliceFile>& s) { s.erase(s.begin() + 2); },
         {"missing slice", "a2", "b1", "gap of 5"}},
        {"mixed sizes", [](std::vector<SliceFile>& s) { s[3].columns = 5; },
         {"mixed series", "b1", "5 x 3 pixels"}},
        {"two series", [](std::vector<SliceFile>& s) { s[1].series = "1.2.826.0.1.3680043.2.1125.2"; },
         {"mixed series", "2 series", "1.2.826.0.1.3680043.2.1125.2"}},
        {"doubled slice", [](std::vector<SliceFile>& s) { s[4].z = 3; }, {"same position"}},
        {"multi-frame file in a series", [](std::vector<SliceFile>& s) { s[0].frames = 2; },
         {"c7", "holds 2 frames"}},
        {"undecodable pixel data", [](std::vector<SliceFile>& s) { s[2].compressed = true; },
         {"e9", "cannot decode", "1.2.840.10008.1.2.4.50"}},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.label);
        TempDir dir;
        std::vector<SliceFile> slices = seriesFiles(true);
        bad.change(slices);
        writeSeries(dir.path(), slices);
        DatGrid grid;
        std::string report, error;
        EXPECT_FALSE(readSeries(dir.path(), false, grid, report, error));
        EXPECT_TRUE(grid.samples.empty());
        for (const std::string& fragment : bad.fragments)
            EXPECT_NE(error.find(fragment), std::string::npos) << "missing '" << fragment << "' in: " << error;
    }
}

TEST(DicomSeries, OneFileOfAFolderWithTwoSeriesReadsItsOwnSeries)
{
    TempDir dir;
    writeSeries(dir.path(), seriesFiles(true));
    SliceFile other;
    other.name = "zz-other";
    other.series = "1.2.826.0.1.3680043.2.1125.77";
    writeSlice(dir.path(), other);
    DatGrid grid;
    std::string report, error;
    ASSERT_TRUE(readSeries(dir.file("a2"), true, grid, report, error)) << error;
    EXPECT_EQ(grid.samples, expectedSamples(true));
    EXPECT_NE(report.find("1 file(s) of other series"), std::string::npos) << report;
}

// Real exports mix series, reports and the odd broken file: only the files
// of the series being read decide whether it loads. A file of another
// series cut short in its pixels, or one without an image, is skipped and
// named; a broken file of the series itself, or one that does not say
// which series it is of, refuses the series naming the file, since the
// series would lose a slice.
TEST(DicomSeries, OnlyTheFilesOfTheSeriesReadDecideWhetherItLoads)
{
    auto cutShort = [](const std::string& file, size_t keep) {
        std::string bytes = readTextFile(file);
        ASSERT_GT(bytes.size(), keep);
        writeBytes(file, std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(keep)));
    };
    struct Case {
        const char* label;
        bool folderGiven;
        bool otherSeries;      // the broken file is of another series
        int keepBytes;         // of the broken file; 0: the file holds text, no image
        bool loads;
        const char* fragment;  // of the report when it loads, of the error when not
    };
    const Case cases[] = {
        {"another series' file cut in its pixels, one file given", false, true, -8, true,
         "skipped, of another series: "},
        {"another series' file cut in its pixels, the folder given", true, true, -8, true,
         "skipped, of another series: "},
        {"a text file beside the slices", true, false, 0, true, "1 file(s) without a DICOM image skipped ("},
        {"a slice of the series cut in its pixels", false, false, -8, false, "zz-broken: element (7fe0,0010)"},
        {"a file cut before it says its series", false, false, 200, false, "zz-broken: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeSeries(dir.path(), seriesFiles(true));
        const std::string brokenFile = dir.file("zz-broken");
        if (c.keepBytes == 0) {
            writeBytes(brokenFile, std::vector<unsigned char>(300, 'x'));
        } else {
            SliceFile broken;
            broken.name = "zz-broken";
            broken.z = c.otherSeries ? 0 : depth; // a sixth slice of the series
            if (c.otherSeries)
                broken.series = "1.2.826.0.1.3680043.2.1125.77";
            writeSlice(dir.path(), broken);
            const size_t size = readTextFile(brokenFile).size();
            cutShort(brokenFile, c.keepBytes < 0 ? size - size_t(-c.keepBytes) : size_t(c.keepBytes));
        }
        DatGrid grid;
        std::string report, error;
        const bool read = readSeries(c.folderGiven ? dir.path() : dir.file("a2"), true, grid, report, error);
        EXPECT_EQ(read, c.loads) << error;
        if (c.loads) {
            EXPECT_EQ(grid.samples, expectedSamples(true));
            EXPECT_NE(report.find(std::string(c.fragment) + brokenFile), std::string::npos) << report;
        } else {
            EXPECT_TRUE(grid.samples.empty());
            EXPECT_EQ(error.find(dir.path() + "/" + c.fragment), 0u) << error;
        }
    }
}

TEST(DicomSeries, OneMultiFrameFileIsTheWholeVolumeInStoredOrder)
{
    TempDir dir;
    SliceFile file;
    file.name = "frames.dcm";
    file.frames = depth;
    writeSlice(dir.path(), file);
    DatGrid grid;
    std::string report, error;
    ASSERT_TRUE(readSeries(dir.file("frames.dcm"), false, grid, report, error)) << error;
    EXPECT_EQ(grid.depth, depth);
    EXPECT_EQ(grid.samples, expectedSamples(true));
    // Frames of a file that is not an enhanced one may step in time: no
    // spacing, no resampling, no orientation.
    EXPECT_NE(report.find("frames taken in stored order"), std::string::npos) << report;
    EXPECT_FALSE(grid.meta.oriented);
}

TEST(DicomSeries, KeepsTheOrientationOfRowsColumnsAndSliceOrderInLps)
{
    struct Case {
        const char* label;
        double orientation[6];
        double stepSign;   // -1: the slices step against the normal
        double zAxis[3];   // the normal, whichever way the slices step
    };
    const Case cases[] = {
        {"axial", {1, 0, 0, 0, -1, 0}, 1.0, {0, 0, -1}},
        {"sagittal", {0, 1, 0, 0, 0, -1}, 1.0, {-1, 0, 0}},
        {"oblique", {0.8, 0.6, 0, 0, 0, -1}, 1.0, {-0.6, 0.8, 0}},
        {"oblique, slices stepping back", {0.8, 0.6, 0, 0, 0, -1}, -1.0, {-0.6, 0.8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::vector<SliceFile> slices = seriesFiles(false);
        for (SliceFile& slice : slices) {
            std::copy(c.orientation, c.orientation + 6, slice.orientation);
            slice.stepSign = c.stepSign;
        }
        writeSeries(dir.path(), slices);
        DatGrid grid;
        std::string report, error;
        ASSERT_TRUE(readSeries(dir.path(), false, grid, report, error)) << error;
        ASSERT_TRUE(grid.meta.oriented);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(grid.meta.axes[0][i], c.orientation[i], 1e-6);
            EXPECT_NEAR(grid.meta.axes[1][i], c.orientation[3 + i], 1e-6);
            EXPECT_NEAR(grid.meta.axes[2][i], c.zAxis[i], 1e-6);
        }
        // z grows along the normal: stepping back, the last file written
        // comes first.
        const std::vector<uint16_t> stored = expectedSamples(false);
        const int firstSlice = c.stepSign > 0 ? 0 : depth - 1;
        EXPECT_EQ(grid.samples[0], stored[size_t(firstSlice * width * height)]);
    }
}

TEST(DicomSeries, ACtSeriesGetsTheHounsfieldWindowWhateverItsPadding)
{
    // Signed stored values -250 .. 173 at slope 2: -500 .. 346 HU; padding
    // stored as -1512 is -3024 HU.
    struct Case {
        const char* label;
        const char* modality;
        bool padded;
        bool hounsfield;
    };
    const Case cases[] = {
        {"CT padded", "CT", true, true},
        {"CT", "CT", false, true},
        {"MR padded", "MR", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::vector<SliceFile> slices = seriesFiles(true);
        for (SliceFile& slice : slices) {
            slice.modality = c.modality;
            slice.intercept = 0.0;
            slice.paddedStored = c.padded ? -1512 : 0;
        }
        writeSeries(dir.path(), slices);
        DatGrid grid;
        std::string report, error;
        ASSERT_TRUE(readSeries(dir.path(), true, grid, report, error)) << error;
        EXPECT_EQ(grid.meta.hounsfield, c.hounsfield);
        const double low = c.hounsfield ? -1024.0 : -3024.0;
        const double high = c.hounsfield ? 3071.0 : 2.0 * storedValue(width - 1, height - 1, depth - 1, true);
        EXPECT_EQ(grid.meta.windowLow, low);
        EXPECT_EQ(grid.meta.windowHigh, high);
        if (c.hounsfield) {
            EXPECT_NE(report.find("- Window -1024 .. 3071 HU (CT) mapped to 0 .. 4095: the series' Modality is CT"),
                      std::string::npos) << report;
        }
        for (int z = 0; z < depth; ++z)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool padding = c.padded && x == 0 && y == 0;
                    const double value = padding ? -3024.0 : 2.0 * storedValue(x, y, z, true);
                    const long level = std::lround(std::max(0.0, (value - low) * (4095.0 / (high - low))));
                    EXPECT_EQ(grid.samples[size_t(x + width * (y + height * z))], level) << x << " " << y << " " << z;
                }
    }
}

namespace {

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Where an element's tag starts in a file writeSlice wrote (explicit little
// endian, so the tag is four bytes, low byte first).
size_t tagOffset(const std::string& bytes, uint16_t group, uint16_t element)
{
    const char tag[4] = {char(group & 0xff), char(group >> 8), char(element & 0xff), char(element >> 8)};
    size_t offset = bytes.find(std::string(tag, 4), 132);
    EXPECT_NE(offset, std::string::npos);
    return offset == std::string::npos ? 132 : offset;
}

void putLittle(std::string& bytes, size_t offset, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + size_t(i)] = char((value >> (8 * i)) & 0xff);
}

} // namespace

// Each of these used to reach GDCM, which aborted the process on some and
// allocated what the header announced on others; now each is refused before
// GDCM reads the file, naming the file and the reason. The first file of a
// series that is broken refuses the whole series instead of leaving a gap.
TEST(DicomSeries, HostileSlicesAreRefusedBeforeTheLibraryReadsThem)
{
    struct Case {
        const char* label;
        bool compressed;
        int frames;
        void (*change)(std::string& bytes);
        const char* reason;
        void (*addElements)(gdcm::DataSet& dataSet) = nullptr;
    };
    const Case cases[] = {
        {"cut inside the header", false, 1,
         [](std::string& b) { b.resize(tagOffset(b, 0x0028, 0x0010) + 5); }, "cut off"},
        {"cut inside the pixel data", false, 1, [](std::string& b) { b.resize(b.size() - 7); }, "announces 24 bytes"},
        {"pixel data longer than the file", false, 1,
         [](std::string& b) { putLittle(b, tagOffset(b, 0x7fe0, 0x0010) + 8, 0x7ffffff0u, 4); },
         "announces 2147483632 bytes"},
        {"reserved bytes not zero", false, 1, [](std::string& b) { b[tagOffset(b, 0x7fe0, 0x0010) + 7] = 0x40; },
         "reserved bytes that are not zero"},
        {"rows beyond the pixel data", false, 1,
         [](std::string& b) { putLittle(b, tagOffset(b, 0x0028, 0x0010) + 8, 3000, 2); }, "too short for 4 x 3000"},
        {"unknown value representation", false, 1,
         [](std::string& b) { b.replace(tagOffset(b, 0x0008, 0x0060) + 4, 2, "Q!"); }, "unknown value representation"},
        {"transfer syntax unknown", false, 1,
         [](std::string& b) { b.replace(tagOffset(b, 0x0002, 0x0010) + 8, 5, "9.9.9"); }, "unknown transfer syntax"},
        {"frames beyond the fragments", true, 1000, [](std::string&) {}, "1 fragment(s) cannot hold 1000 frames"},
        {"fragment longer than the file", true, 1,
         [](std::string& b) {
             size_t pixels = tagOffset(b, 0x7fe0, 0x0010);
             // Tag, VR, reserved, length, then the empty offset table item.
             putLittle(b, pixels + 12 + 8 + 4, 0x40000000u, 4);
         },
         "fragment"},
        // GDCM asserted on the palette's table length and threw length_error
        // unpacking the overlay.
        {"palette with a short table", false, 1, [](std::string&) {}, "photometric interpretation PALETTE COLOR",
         [](gdcm::DataSet& d) {
             putValue<0x0028, 0x0004>(d, "PALETTE COLOR");
             // 16 entries of 16 bits from 0: a table of 32 bytes, not 4.
             const char entries[6] = {16, 0, 0, 0, 16, 0};
             gdcm::DataElement descriptor(gdcm::Tag(0x0028, 0x1101));
             descriptor.SetVR(gdcm::VR::US);
             descriptor.SetByteValue(entries, 6);
             d.Replace(descriptor);
             gdcm::DataElement table(gdcm::Tag(0x0028, 0x1201));
             table.SetVR(gdcm::VR::OW);
             table.SetByteValue("abcd", 4);
             d.Replace(table);
         }},
        // GDCM asserted in its typed attributes and in its slice spacing.
        {"samples per pixel of the wrong type", false, 1, [](std::string&) {},
         "(0028,0002) at byte", [](gdcm::DataSet& d) {
             gdcm::DataElement samples(gdcm::Tag(0x0028, 0x0002));
             samples.SetVR(gdcm::VR::UL);
             samples.SetByteValue("\1\0\0\0", 4);
             d.Replace(samples);
         }},
        {"orientation of four values", false, 1, [](std::string&) {}, "holds 4 values, not 6",
         [](gdcm::DataSet& d) {
             gdcm::DataElement orientation(gdcm::Tag(0x0020, 0x0037));
             orientation.SetVR(gdcm::VR::DS);
             orientation.SetByteValue("1\\0\\0\\0 ", 8);
             d.Replace(orientation);
         }},
        {"position without orientation", false, 1, [](std::string&) {}, "without Image Orientation",
         [](gdcm::DataSet& d) { d.Remove(gdcm::Tag(0x0020, 0x0037)); }},
        {"overlay group with a foreign element", false, 1, [](std::string&) {}, "overlay element (6000,5e00)",
         [](gdcm::DataSet& d) {
             gdcm::DataElement foreign(gdcm::Tag(0x6000, 0x5e00));
             foreign.SetVR(gdcm::VR::OW);
             foreign.SetByteValue("abcd", 4);
             d.Replace(foreign);
         }},
        {"overlay larger than its data", false, 1, [](std::string&) {}, "overlay data (6000,3000) of 4 bytes",
         [](gdcm::DataSet& d) {
             putValue<0x6000, 0x0010>(d, uint16_t(60000));
             putValue<0x6000, 0x0011>(d, uint16_t(60000));
             putValue<0x6000, 0x0100>(d, uint16_t(1));
             gdcm::DataElement bits(gdcm::Tag(0x6000, 0x3000));
             bits.SetVR(gdcm::VR::OW);
             bits.SetByteValue("abcd", 4);
             d.Replace(bits);
         }},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.label);
        TempDir dir;
        SliceFile slice;
        slice.name = "s.dcm";
        slice.compressed = bad.compressed;
        slice.frames = bad.frames;
        slice.addElements = bad.addElements;
        writeSlice(dir.path(), slice);
        std::string bytes = readTextFile(dir.file("s.dcm"));
        bad.change(bytes);
        writeBytes(dir.file("s.dcm"), bytes);
        DatGrid grid;
        std::string report, error;
        EXPECT_FALSE(readSeries(dir.file("s.dcm"), true, grid, report, error));
        EXPECT_TRUE(grid.samples.empty());
        EXPECT_NE(error.find(dir.file("s.dcm")), std::string::npos) << error;
        EXPECT_NE(error.find(bad.reason), std::string::npos) << "missing '" << bad.reason << "' in: " << error;
    }
    // A cut slice within a series refuses the series, naming it.
    TempDir dir;
    writeSeries(dir.path(), seriesFiles(true));
    std::string bytes = readTextFile(dir.file("e9"));
    bytes.resize(bytes.size() / 2);
    writeBytes(dir.file("e9"), bytes);
    DatGrid grid;
    std::string report, error;
    EXPECT_FALSE(readSeries(dir.path(), true, grid, report, error));
    EXPECT_NE(error.find(dir.file("e9")), std::string::npos) << error;
}

TEST(DicomSeries, GantryTiltIsRefusedNamingTheAngleWhileRoundingDriftIsAccepted)
{
    // Slices 2.5 apart along the normal; drift along the rows per slice.
    struct Case {
        double drift;
        bool accepted;
        const char* degrees;
    };
    const Case cases[] = {
        {2.5 * std::tan(15.0 * M_PI / 180.0), false, "gantry tilt of 15 degrees"},
        {-2.5, false, "gantry tilt of 45 degrees"},
        // 4 slices x 0.05 is 0.2 mm, under half a pixel of 0.5 mm.
        {0.05, true, ""},
    };
    for (const Case& tilt : cases) {
        SCOPED_TRACE(tilt.drift);
        TempDir dir;
        std::vector<SliceFile> slices = seriesFiles(true);
        for (SliceFile& slice : slices)
            slice.drift = tilt.drift;
        writeSeries(dir.path(), slices);
        DatGrid grid;
        std::string report, error;
        EXPECT_EQ(readSeries(dir.path(), true, grid, report, error), tilt.accepted) << error;
        if (tilt.accepted) {
            EXPECT_EQ(grid.samples, expectedSamples(true));
        } else {
            EXPECT_NE(error.find(tilt.degrees), std::string::npos) << error;
            // The first and last slice in position order.
            EXPECT_NE(error.find(dir.file("c7") + " to " + dir.file("d5")), std::string::npos) << error;
        }
    }
}

// Rescaled values are computed in double: slopes far outside a float's range
// keep the ratios between values (the window maps them to 0 .. 4095 as for
// slope 1), and a rescale that overflows is refused instead of becoming
// "every voxel has the value 0".
TEST(DicomSeries, ExtremeRescaleSlopesKeepTheirValuesOrAreRefused)
{
    auto read = [](double slope, double intercept, DatGrid& grid, std::string& report, std::string& error) {
        TempDir dir;
        std::vector<SliceFile> slices = seriesFiles(false);
        for (SliceFile& slice : slices) {
            slice.slope = slope;
            slice.intercept = intercept;
        }
        writeSeries(dir.path(), slices);
        return readSeries(dir.path(), true, grid, report, error);
    };
    DatGrid plain;
    std::string report, error;
    ASSERT_TRUE(read(1.0, 0.0, plain, report, error)) << error;
    for (double slope : {1e300, 1e-300, -1e-300, 3e38}) {
        SCOPED_TRACE(slope);
        DatGrid grid;
        report.clear();
        ASSERT_TRUE(read(slope, 0.0, grid, report, error)) << error;
        ASSERT_EQ(grid.samples.size(), plain.samples.size());
        for (size_t i = 0; i < plain.samples.size(); ++i) {
            int expected = slope < 0 ? 4095 - plain.samples[i] : plain.samples[i];
            ASSERT_NEAR(grid.samples[i], expected, 1) << i;
        }
        EXPECT_NE(report.find("units of 2^"), std::string::npos) << report;
    }
    DatGrid grid;
    EXPECT_FALSE(read(1e306, 0.0, grid, report, error));
    EXPECT_NE(error.find("not finite"), std::string::npos) << error;
}

TEST(DicomSeries, AFolderThatVanishedGivesTheSystemsReason)
{
    TempDir dir;
    DatGrid grid;
    std::string report, error;
    EXPECT_FALSE(readSeries(dir.file("gone"), true, grid, report, error));
    EXPECT_EQ(error, dir.file("gone") + ": No such file or directory");
}

namespace {

// Stand-ins for a file of the series that makes GDCM abort, loop or allocate
// without bound, run in the child as GDCM is about to read slice "e9".
void abortOnE9(const std::string& file)
{
    if (file.size() >= 2 && file.compare(file.size() - 2, 2, "e9") == 0)
        std::abort();
}

void loopOnE9(const std::string& file)
{
    if (file.size() >= 2 && file.compare(file.size() - 2, 2, "e9") == 0) {
        volatile unsigned long spin = 0;
        while (true)
            spin = spin + 1;
    }
}

[[maybe_unused]] void allocateOnE9(const std::string& file)  // unused under the address sanitizer
{
    if (file.size() >= 2 && file.compare(file.size() - 2, 2, "e9") == 0) {
        std::vector<char> huge(size_t(8) << 30, 1);
        if (huge[12345] != 1)
            std::abort();
    }
}

struct ChildFault {
    explicit ChildFault(void (*fault)(const std::string&)) { dicomChildFault = fault; }
    ~ChildFault()
    {
        dicomChildFault = nullptr;
        dicomChildSeconds = 120;
        setAvailableMemoryOverride(0);
    }
};

} // namespace

// The series is read first in a child process: when GDCM ends it, the read
// is refused naming the file GDCM was reading, and this process goes on.
TEST(DicomSeries, AFileThatEndsTheLibraryIsRefusedAndTheReaderGoesOn)
{
    TempDir dir;
    writeSeries(dir.path(), seriesFiles(true));
    struct Case {
        void (*fault)(const std::string&);
        const char* reason;
    };
    std::vector<Case> cases = {{abortOnE9, "the DICOM library failed on this file (Aborted)"},
                               {loopOnE9, "took more than 1 s of processor time"}};
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer needs the address space the limit would take.
    cases.push_back({allocateOnE9, "not enough memory to read it"});
#endif
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.reason);
        ChildFault stand(fault.fault);
        dicomChildSeconds = 1;
        setAvailableMemoryOverride(uint64_t(256) << 20);
        DatGrid grid;
        std::string report, error;
        EXPECT_FALSE(readSeries(dir.path(), true, grid, report, error));
        EXPECT_TRUE(grid.samples.empty());
        EXPECT_EQ(error.find(dir.file("e9") + ": "), 0u) << error;
        EXPECT_NE(error.find(fault.reason), std::string::npos) << error;
    }
    DatGrid grid;
    std::string report, error;
    ASSERT_TRUE(readSeries(dir.path(), true, grid, report, error)) << error;
    EXPECT_EQ(grid.samples, expectedSamples(true));
}

// Without a child process (fork fails at a process limit) the series is
// refused naming the reason; it is never read in this process, where a
// file the library fails on would end the program (the stand-in fault here
// would run only in a child, so a read in this process would succeed).
TEST(DicomSeries, NoChildProcessRefusesTheSeries)
{
    TempDir dir;
    writeSeries(dir.path(), seriesFiles(true));
    ChildFault stand(abortOnE9);
    seriesChildFork = [] {
        errno = EAGAIN;
        return pid_t(-1);
    };
    DatGrid grid;
    std::string report, error;
    const bool read = readSeries(dir.path(), true, grid, report, error);
    seriesChildFork = ::fork;
    EXPECT_FALSE(read);
    EXPECT_TRUE(grid.samples.empty());
    EXPECT_EQ(error, dir.path() + ": cannot start the process that reads DICOM files, so the series is not read (a "
                                  "file the DICOM library fails on would end this program): " +
                         std::strerror(EAGAIN));
}
