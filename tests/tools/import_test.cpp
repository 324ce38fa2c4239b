// The importer: NIfTI and raw fixtures written here round-trip for every
// sample type and both byte orders; truncated and malformed inputs are
// refused with a reason and leave no output; an existing output is only
// replaced with --force; a real MRI template imports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include <nifti2_io.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "base/AvailableMemory.h"
#include "ToolRun.h"
#include "tools/ImportCommand.h"
#include "volume/DatGrid.h"
#include "volume/ScanImport.h"
#include "volume/Volume.h"

namespace {

// Runs the command entry function through runTool under its program name. The tests read three
// parts of the result: exitCode (0 success, 1 failed import, 2 usage error), out and err.
ToolRun runImport(const std::vector<std::string>& arguments)
{
    return runTool(runImportCommand, "lumora-import", arguments);
}

// Fixture grid: 4 x 3 x 2 voxels at levels 0..15 (voxel i at level i % 16),
// so minimum and maximum are present and level k maps to k * 273 exactly.
const int fixtureWidth = 4, fixtureHeight = 3, fixtureDepth = 2;
// 24 voxels, more than the 16 levels, so voxels 16 to 23 repeat levels 0 to 7 while level 15
// occurs once, at voxel 15.
const int fixtureCount = fixtureWidth * fixtureHeight * fixtureDepth;
int fixtureLevel(int i) { return i % 16; }

// Stored value types the fixtures use, with a base and step per level that
// spread the levels over most of the type's range.
struct SampleKind {
    // Passed unchanged as the --type argument. The raw round trip skips entries where it is empty.
    const char* name;      // raw --type name, or "" for NIfTI-only types
    short niftiType;
    int bytes;
    bool isFloat;
    bool isSigned;
    // Level k is stored as base + step * k. Mapping minimum to 0 and maximum to 4095 cancels both
    // numbers, which is why one list of expected samples serves every kind.
    double base;
    double step;
};

// The order matters: other tests take kinds[0] as uint8 and kinds[2] as uint16 by index, so append
// new entries at the end. Level 15 must still fit the type: uint8 reaches 10 + 15 * 16 = 250 and
// uint16 reaches 1000 + 15 * 4000 = 61000.
const SampleKind kinds[] = {
    {"uint8", DT_UINT8, 1, false, false, 10.0, 16.0},
    {"int8", DT_INT8, 1, false, true, -100.0, 13.0},
    {"uint16", DT_UINT16, 2, false, false, 1000.0, 4000.0},
    {"int16", DT_INT16, 2, false, true, -30000.0, 4000.0},
    {"float32", DT_FLOAT32, 4, true, true, -2.5, 0.75},
    {"", DT_INT32, 4, false, true, -2000000.0, 250000.0},
    {"", DT_FLOAT64, 8, true, true, 1e-3, 2e-4},
};

// Appends value as kind in the given byte order.
void putValue(std::vector<unsigned char>& bytes, const SampleKind& kind, double value, bool bigEndian)
{
    // Eight bytes hold the widest kind, float64; narrower kinds fill the first kind.bytes of them.
    unsigned char raw[8] = {};
    if (kind.isFloat && kind.bytes == 4) {
        // Narrow to float before copying, since the first four bytes of a double are not the float
        // of the same value.
        float f = float(value);
        std::memcpy(raw, &f, 4);
    } else if (kind.isFloat) {
        std::memcpy(raw, &value, 8);
    } else {
        // Going through a 64-bit integer gives the two's complement bytes for signed and unsigned
        // kinds alike: int8 -100 becomes the single byte 0x9c.
        int64_t integer = int64_t(value);
        for (int i = 0; i < kind.bytes; ++i)
            raw[i] = static_cast<unsigned char>((uint64_t(integer) >> (8 * i)) & 0xff);
    }
    // The host is little-endian; reverse for big-endian files.
    if (bigEndian)
        std::reverse(raw, raw + kind.bytes);
    bytes.insert(bytes.end(), raw, raw + kind.bytes);
}

// Encodes the 24 fixture voxels in index order, giving 24 * kind.bytes bytes. The byte order
// passed here has to match the one the header or the command line announces.
std::vector<unsigned char> fixtureSamples(const SampleKind& kind, bool bigEndian)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < fixtureCount; ++i)
        putValue(bytes, kind, kind.base + kind.step * fixtureLevel(i), bigEndian);
    return bytes;
}

// Fields of a hand-written NIfTI-1 single-file header.
struct NiftiHeader {
    // dims[i] goes to header field dim[i + 1]. The fourth entry is the number of volumes and
    // counts once dimCount is 4. Each value is cut to 16 bits when written.
    int64_t dims[4] = {fixtureWidth, fixtureHeight, fixtureDepth, 1};
    int dimCount = 3;
    // datatype and bitpix describe the same samples, so a test that changes one must change the
    // other to 8 times the bytes per sample.
    short datatype = DT_UINT8;
    short bitpix = 8;
    // In NIfTI a slope of 0 means that no scaling applies, so by default the stored values are the
    // real ones.
    float slope = 0.0f;
    float intercept = 0.0f;
    // Affects the header fields alone; the samples are appended as given, so the caller encodes
    // them in the same order.
    bool bigEndian = false;
    // "n+1" marks header and samples in one file, "ni1" a header whose samples are in a separate
    // .img file.
    const char* magic = "n+1";
};

// Overwrites two bytes in place, so the buffer must already reach at + 2. The value is cut to 16
// bits: 352 is 0x0160, written as 60 01 little-endian or 01 60 big-endian.
void put16At(std::vector<unsigned char>& bytes, size_t at, int value, bool big)
{
    uint16_t v = uint16_t(value);
    bytes[at + (big ? 1 : 0)] = static_cast<unsigned char>(v & 0xff);
    bytes[at + (big ? 0 : 1)] = static_cast<unsigned char>(v >> 8);
}

// Byte i of the value, counted from the lowest, lands at offset i or 3 - i. For 348 (0x15c) that
// gives 5c 01 00 00 little-endian and 00 00 01 5c big-endian.
void put32At(std::vector<unsigned char>& bytes, size_t at, uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(big ? 3 - i : i)] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

// Takes the bit pattern of the float as an integer, so the byte order is handled in put32At alone.
void putFloatAt(std::vector<unsigned char>& bytes, size_t at, float value, bool big)
{
    uint32_t v;
    std::memcpy(&v, &value, 4);
    put32At(bytes, at, v, big);
}

// The 348-byte header, the 4-byte extension flag, then the samples.
std::vector<unsigned char> niftiFile(const NiftiHeader& h, const std::vector<unsigned char>& samples)
{
    // Starting from zeros leaves unset fields at 0 and makes the last four bytes an extension flag
    // that says no extensions follow.
    std::vector<unsigned char> bytes(352, 0);
    bool big = h.bigEndian;
    // The header size comes first and doubles as the byte order mark: a reader that finds 348 only
    // after swapping the bytes knows that the other fields are swapped too.
    put32At(bytes, 0, 348, big);
    // dim[0], the number of dimensions in use.
    put16At(bytes, 40, h.dimCount, big);
    for (int i = 0; i < 4; ++i)
        put16At(bytes, 42 + 2 * size_t(i), int(h.dims[i]), big);
    // dim[5] to dim[7] are 1, so multiplying all the dimensions still gives the true sample count.
    for (int i = 4; i < 7; ++i)
        put16At(bytes, 42 + 2 * size_t(i), 1, big);
    put16At(bytes, 70, h.datatype, big);
    put16At(bytes, 72, h.bitpix, big);
    // pixdim[0] to pixdim[7]. Equal spacing on each axis means cubic voxels, so the importer has
    // no reason to resample; the spacing test patches one of these afterwards.
    for (int i = 0; i < 8; ++i)
        putFloatAt(bytes, 76 + 4 * size_t(i), 1.0f, big);
    // vox_offset, a float in NIfTI-1: the samples begin right after the 348-byte header and the
    // 4-byte flag.
    putFloatAt(bytes, 108, 352.0f, big);
    putFloatAt(bytes, 112, h.slope, big);
    putFloatAt(bytes, 116, h.intercept, big);
    // Copies the terminating zero too, but at most 4 bytes, so a longer magic cannot run into the
    // extension flag at 348.
    std::memcpy(&bytes[344], h.magic, std::min<size_t>(4, std::strlen(h.magic) + 1));
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    return bytes;
}

// A little-endian NIfTI-2 single file: the 540-byte header, the 4-byte
// extension flag, then the samples. Written by hand because the library
// version at hand writes NIfTI-2 files without their header.
std::vector<unsigned char> niftiTwoFile(const int64_t dims[3], short datatype, short bitpix,
                                        const std::vector<unsigned char>& samples)
{
    // 540 header bytes plus 4 flag bytes. The scaling fields are not written and stay 0, which
    // means no scaling.
    std::vector<unsigned char> bytes(544, 0);
    // Copies the value as it lies in memory, which is little-endian on the host, so this helper
    // has no byte order switch.
    auto put = [&bytes](size_t at, const void* value, size_t size) { std::memcpy(&bytes[at], value, size); };
    int32_t headerSize = 540;
    put(0, &headerSize, 4);
    // The magic contains a zero byte, so its length of 8 is given explicitly; a string function
    // would stop after "n+2".
    put(4, "n+2\0\r\n\032\n", 8);
    put(12, &datatype, 2);
    put(14, &bitpix, 2);
    // dim[0] is the count 3, then the three sides, then ones. These fields are 64 bits wide, so
    // sides that do not fit the 16-bit NIfTI-1 fields can be written here.
    int64_t dim[8] = {3, dims[0], dims[1], dims[2], 1, 1, 1, 1};
    put(16, dim, sizeof dim);
    double pixdim[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    put(104, pixdim, sizeof pixdim);
    // vox_offset is an integer in NIfTI-2 and must equal the 544 bytes reserved above.
    int64_t offset = 544;
    put(168, &offset, 8);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    return bytes;
}

// Compresses the whole buffer into one gzip file. The ASSERT macros need a function returning
// void, and a failure leaves this helper, not the test that called it.
void writeGzip(const std::string& path, const std::vector<unsigned char>& bytes)
{
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    gzclose(file);
}

// The samples of a written .dat file after its 6-byte header.
std::vector<int> datSamples(const std::string& path, int& width, int& height, int& depth)
{
    std::string bytes = readTextFile(path);
    width = height = depth = 0;
    std::vector<int> samples;
    if (bytes.size() < 6)
        return samples;
    // The uint8_t casts keep bytes of 0x80 and above from being sign-extended and spoiling the
    // high half of the value.
    auto at = [&bytes](size_t i) { return int(uint8_t(bytes[i])) | (int(uint8_t(bytes[i + 1])) << 8); };
    width = at(0);
    height = at(2);
    depth = at(4);
    // Testing i + 1 drops an odd trailing byte instead of reading beyond the string.
    for (size_t i = 6; i + 1 < bytes.size(); i += 2)
        samples.push_back(at(i));
    return samples;
}

// 15 steps span 0 to 4095, so one level is 4095 / 15 = 273. No rounding is involved and the
// comparison can be exact.
std::vector<int> expectedFixtureSamples()
{
    std::vector<int> expected;
    for (int i = 0; i < fixtureCount; ++i)
        expected.push_back(fixtureLevel(i) * 273);
    return expected;
}

// Compares the sides as well as the samples, since the same 24 samples could be written under
// wrong sides. The checks are EXPECT, so one run reports every mismatch.
void expectFixtureOutput(const std::string& path)
{
    int width, height, depth;
    std::vector<int> samples = datSamples(path, width, height, depth);
    EXPECT_EQ(width, fixtureWidth);
    EXPECT_EQ(height, fixtureHeight);
    EXPECT_EQ(depth, fixtureDepth);
    EXPECT_EQ(samples, expectedFixtureSamples());
}

} // namespace

// Seven kinds, two byte orders and two containers make 28 imports, all of which must give the same
// output samples.
TEST(ImportNifti, RoundTripsEveryTypeInBothByteOrdersPlainAndCompressed)
{
    for (const SampleKind& kind : kinds) {
        for (bool big : {false, true}) {
            for (bool gz : {false, true}) {
                SCOPED_TRACE(std::string(nifti_datatype_string(kind.niftiType)) + (big ? " big" : " little")
                             + (gz ? " .nii.gz" : " .nii"));
                // A new folder for each combination: out.dat must not exist yet, because the
                // import runs without --force.
                TempDir dir;
                NiftiHeader header;
                header.datatype = kind.niftiType;
                // Must follow the kind, as the default of 8 bits fits uint8 and int8 alone.
                header.bitpix = short(8 * kind.bytes);
                header.bigEndian = big;
                // The same flag goes to header and samples, as niftiFile does not swap the samples
                // itself.
                std::vector<unsigned char> file = niftiFile(header, fixtureSamples(kind, big));
                std::string input = dir.file(gz ? "scan.nii.gz" : "scan.nii");
                if (gz)
                    writeGzip(input, file);
                else
                    writeBytes(input, file);
                ToolRun run = runImport({input, dir.file("out.dat")});
                ASSERT_EQ(run.exitCode, 0) << run.err;
                expectFixtureOutput(dir.file("out.dat"));
            }
        }
    }
}

TEST(ImportNifti, AppliesTheHeaderScalingBeforeTheWindow)
{
    // A negative slope turns the scan over: the largest stored level becomes
    // the smallest real value.
    TempDir dir;
    NiftiHeader header;
    header.datatype = DT_INT16;
    header.bitpix = 16;
    header.slope = -2.0f;
    header.intercept = 100.0f;
    // Base 0 and step 1 store the level number itself, so the real value of level k is 100 - 2k,
    // from 100 down to 70.
    const SampleKind levels = {"int16", DT_INT16, 2, false, true, 0.0, 1.0};
    writeBytes(dir.file("scan.nii"), niftiFile(header, fixtureSamples(levels, false)));
    ToolRun run = runImport({dir.file("scan.nii"), dir.file("out.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("slope -2 and intercept 100"), std::string::npos) << run.out;
    int width, height, depth;
    std::vector<int> samples = datSamples(dir.file("out.dat"), width, height, depth);
    ASSERT_EQ(samples.size(), size_t(fixtureCount));
    // Level 0 is the largest real value, 100, and maps to 4095; level 15 is 70 and maps to 0.
    // Windowing the stored values before scaling would give the reverse.
    for (int i = 0; i < fixtureCount; ++i)
        EXPECT_EQ(samples[size_t(i)], (15 - fixtureLevel(i)) * 273) << i;

    // A window in real units (level k is 100 - 2k): 80 .. 90 spans levels
    // 10 .. 5; values beyond it are clamped.
    run = runImport({"--window", "80", "90", dir.file("scan.nii"), dir.file("window.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    samples = datSamples(dir.file("window.dat"), width, height, depth);
    ASSERT_EQ(samples.size(), size_t(fixtureCount));
    // The first number serves as both voxel index and level, which agree for the first 16 voxels.
    // Level 7 is 86 in real units, so its sample is (86 - 80) / 10 * 4095 = 2457.
    const int levelsAndSamples[][2] = {{0, 4095}, {5, 4095}, {7, 2457}, {10, 0}, {15, 0}};
    for (const auto& pair : levelsAndSamples)
        EXPECT_EQ(samples[size_t(pair[0])], pair[1]) << "level " << pair[0];
}

// A .nii.gz beside a .nii of the same name gives its own samples: the NIfTI
// library looks for the data of "scan.nii.gz" as "scan.nii" first.
TEST(ImportNifti, AGzippedScanBesideAnUncompressedOneOfItsNameReadsItsOwnSamples)
{
    TempDir dir;
    NiftiHeader header;
    const SampleKind levels = {"uint8", DT_UINT8, 1, false, false, 0.0, 1.0};
    std::vector<unsigned char> samples = fixtureSamples(levels, false);
    writeGzip(dir.file("scan.nii.gz"), niftiFile(header, samples));
    std::reverse(samples.begin(), samples.end());
    writeBytes(dir.file("scan.nii"), niftiFile(header, samples));
    ToolRun run = runImport({dir.file("scan.nii.gz"), dir.file("out.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int width, height, depth;
    const std::vector<int> read = datSamples(dir.file("out.dat"), width, height, depth);
    ASSERT_EQ(read.size(), size_t(fixtureCount));
    for (int i = 0; i < fixtureCount; ++i)
        EXPECT_EQ(read[size_t(i)], fixtureLevel(i) * 273) << i;
}

TEST(ImportNifti, TakesTheFirstVolumeOfATimeSeries)
{
    TempDir dir;
    NiftiHeader header;
    header.dimCount = 4;
    // A fourth dimension of 2 requires 48 samples in the file; the second 24 are appended below.
    header.dims[3] = 2;
    const SampleKind kind = kinds[0];
    std::vector<unsigned char> samples = fixtureSamples(kind, false);
    // The second volume holds values far outside the first one's range; it
    // must neither be imported nor widen the window.
    samples.insert(samples.end(), size_t(fixtureCount), 255);
    writeBytes(dir.file("series.nii"), niftiFile(header, samples));
    ToolRun run = runImport({dir.file("series.nii"), dir.file("out.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("2 volumes; only the first is imported"), std::string::npos) << run.out;
    // The first volume spans 10 to 250. If the 255s widened the window, level 15 would map to
    // about 240 / 245 * 4095 = 4011 instead of 4095 and this check would fail.
    expectFixtureOutput(dir.file("out.dat"));
}

TEST(ImportNifti, ReadsANiftiTwoFile)
{
    TempDir dir;
    const int64_t dims[3] = {fixtureWidth, fixtureHeight, fixtureDepth};
    // kinds[2] is the uint16 entry, matching the datatype and the 16 bits given to the header.
    writeBytes(dir.file("scan2.nii"), niftiTwoFile(dims, DT_UINT16, 16, fixtureSamples(kinds[2], false)));
    ToolRun run = runImport({dir.file("scan2.nii"), dir.file("out.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectFixtureOutput(dir.file("out.dat"));
}

TEST(ImportRaw, RoundTripsEveryTypeInBothByteOrdersAfterASkippedHeader)
{
    for (const SampleKind& kind : kinds) {
        // These kinds have no --type name here, so the NIfTI round trip alone covers them.
        if (kind.name[0] == '\0')
            continue;
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (big ? " big" : " little"));
            TempDir dir;
            // Seven bytes, the number given to --skip. An odd length puts the multi-byte samples
            // at odd file offsets, so the reader cannot rely on alignment.
            std::vector<unsigned char> bytes = {'H', 'E', 'A', 'D', 'E', 'R', '!'};
            std::vector<unsigned char> samples = fixtureSamples(kind, big);
            bytes.insert(bytes.end(), samples.begin(), samples.end());
            writeBytes(dir.file("scan.raw"), bytes);
            ToolRun run = runImport({"--dims", "4x3x2", "--type", kind.name, "--byte-order", big ? "big" : "little",
                                     "--skip", "7", dir.file("scan.raw"), dir.file("out.dat")});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            expectFixtureOutput(dir.file("out.dat"));
        }
    }
}

TEST(ImportRaw, WindowClampsAndRoundsToTheNearestSample)
{
    TempDir dir;
    // Values below, on, between and above the window bounds, out of order, so the result also
    // shows that each sample keeps its place.
    writeBytes(dir.file("ramp.raw"), {0, 99, 100, 150, 199, 200, 255, 175});
    ToolRun run = runImport({"--dims", "8x1x1", "--type", "u8", "--window", "100", "200", dir.file("ramp.raw"),
                             dir.file("out.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int width, height, depth;
    std::vector<int> samples = datSamples(dir.file("out.dat"), width, height, depth);
    // Inside the window a value v becomes (v - 100) * 40.95, rounded: 150 gives 2047.5 and so
    // 2048, 199 gives 4054.05 and so 4054, 175 gives 3071.25 and so 3071.
    EXPECT_EQ(samples, (std::vector<int>{0, 0, 0, 2048, 4054, 4095, 4095, 3071}));
}

// Each bad input: the command fails with a message holding every fragment,
// and the folder holds nothing but the input afterwards.
struct BadInput {
    const char* label;
    // Creates the input in a fresh folder under the name that input repeats; the two must agree or
    // the case tests a missing file instead.
    void (*write)(const TempDir& dir);
    std::vector<std::string> options; // before the input; input is "in", then the output
    const char* input;
    // Each must occur somewhere in the error text; their order is not checked.
    std::vector<std::string> fragments;
};

// 47 bytes, one less than the 4 * 3 * 2 * 2 = 48 that the grid needs with 16-bit samples.
void writeShortRaw(const TempDir& dir) { writeBytes(dir.file("in.raw"), std::vector<unsigned char>(47, 1)); }
// 49 bytes, one more than the same grid needs: surplus bytes are refused as well, since they
// suggest wrong sides or a wrong type.
void writeLongRaw(const TempDir& dir) { writeBytes(dir.file("in.raw"), std::vector<unsigned char>(49, 1)); }
// Leaves the folder empty for the cases about a file that does not exist.
void writeNothing(const TempDir&) {}
// The whole file is 352 + 24 = 376 bytes; cutting 5 leaves 371, the two numbers the message must
// name.
void writeCutNifti(const TempDir& dir)
{
    std::vector<unsigned char> file = niftiFile(NiftiHeader(), fixtureSamples(kinds[0], false));
    file.resize(file.size() - 5);
    writeBytes(dir.file("in.nii"), file);
}
// The cut is made before compressing, so the gzip stream itself is intact and the shortage shows
// up while the voxels are being read.
void writeCutNiftiGz(const TempDir& dir)
{
    std::vector<unsigned char> file = niftiFile(NiftiHeader(), fixtureSamples(kinds[0], false));
    file.resize(file.size() - 5);
    writeGzip(dir.file("in.nii.gz"), file);
}
// Everything but the magic is valid, so the refusal can come from the magic alone.
void writeBadMagic(const TempDir& dir)
{
    NiftiHeader header;
    header.magic = "xyz";
    writeBytes(dir.file("in.nii"), niftiFile(header, fixtureSamples(kinds[0], false)));
}
// 400 bytes are enough for a NIfTI-1 header, which keeps this case apart from the one for files
// that are too short.
void writeNotNifti(const TempDir& dir) { writeBytes(dir.file("in.nii"), std::vector<unsigned char>(400, 'z')); }
// 100 bytes cannot hold even the 348-byte header.
void writeTinyNifti(const TempDir& dir) { writeBytes(dir.file("in.nii"), std::vector<unsigned char>(100, 0)); }
// The samples are complete at 8 bytes each, so the type is the one thing left to refuse.
void writeComplexNifti(const TempDir& dir)
{
    NiftiHeader header;
    header.datatype = DT_COMPLEX64;
    header.bitpix = 64;
    writeBytes(dir.file("in.nii"), niftiFile(header, std::vector<unsigned char>(size_t(fixtureCount) * 8, 0)));
}
// 70000 does not fit a 16-bit NIfTI-1 dimension, so the case needs NIfTI-2. All 70000 samples are
// present; what rules the file out is the 65535 limit of the 16-bit sides in a .dat header.
void writeWideNifti2(const TempDir& dir)
{
    const int64_t dims[3] = {70000, 1, 1};
    writeBytes(dir.file("in.nii"), niftiTwoFile(dims, DT_UINT8, 8, std::vector<unsigned char>(70000, 7)));
}

TEST(ImportErrors, BadInputsAreRefusedWithTheirReasonAndLeaveNoOutput)
{
    // Several cases pass a file whose length is wrong as well, such as 47 bytes for 70000x1x1;
    // they expect the message about the sides, so those must be checked before the length. The
    // --skip case names no type and needs 2 + 48 bytes, which shows that the default sample is 2
    // bytes wide.
    const BadInput cases[] = {
        {"raw too short", writeShortRaw, {"--dims", "4x3x2", "--type", "uint16"}, "in.raw", {"in.raw", "47 bytes", "need 48 bytes"}},
        {"raw too long", writeLongRaw, {"--dims", "4x3x2", "--type", "int16"}, "in.raw", {"in.raw", "49 bytes", "need 48 bytes"}},
        {"raw header pushes past the end", writeLongRaw, {"--dims", "4x3x2", "--skip", "2"}, "in.raw",
         {"49 bytes", "2-byte header need 50 bytes"}},
        {"raw too wide", writeShortRaw, {"--dims", "70000x1x1", "--type", "u8"}, "in.raw", {"70000", "along x", "65535"}},
        {"raw zero depth", writeShortRaw, {"--dims", "4x3x0"}, "in.raw", {"along z"}},
        {"raw too many voxels", writeShortRaw, {"--dims", "65535x65535x2"}, "in.raw", {"more than the viewer can count"}},
        {"missing raw", writeNothing, {"--dims", "4x3x2"}, "in.raw", {"in.raw", "cannot open", "No such file"}},
        {"missing nifti", writeNothing, {}, "in.nii", {"in.nii", "cannot open"}},
        {"cut nifti", writeCutNifti, {}, "in.nii", {"in.nii", "cut short", "371 bytes", "376 bytes"}},
        {"cut compressed nifti", writeCutNiftiGz, {}, "in.nii.gz", {"in.nii.gz", "cannot read the voxel data"}},
        {"bad magic", writeBadMagic, {}, "in.nii", {"in.nii", "bad NIfTI-1 magic 'xyz'"}},
        {"not nifti", writeNotNifti, {}, "in.nii", {"in.nii", "not a NIfTI file"}},
        {"shorter than a header", writeTinyNifti, {}, "in.nii", {"100 bytes", "too short"}},
        {"complex samples", writeComplexNifti, {}, "in.nii", {"COMPLEX64", "not supported"}},
        {"nifti-2 too wide", writeWideNifti2, {}, "in.nii", {"70000", "along x", "65535"}},
    };
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.label);
        TempDir dir;
        bad.write(dir);
        // Taken after the input is written and before the command runs, so the comparison at the
        // end finds partial or temporary files too, not just out.dat.
        std::vector<std::string> before = listFolder(dir.path());
        std::vector<std::string> arguments = bad.options;
        arguments.push_back(dir.file(bad.input));
        arguments.push_back(dir.file("out.dat"));
        ToolRun run = runImport(arguments);
        EXPECT_EQ(run.exitCode, 1);
        // rfind with position 0 can match at the start alone, so this tests that the message
        // begins with the program name.
        EXPECT_EQ(run.err.rfind("lumora-import: ", 0), 0u) << run.err;
        for (const std::string& fragment : bad.fragments)
            EXPECT_NE(run.err.find(fragment), std::string::npos) << "missing '" << fragment << "' in: " << run.err;
        EXPECT_EQ(listFolder(dir.path()), before);
    }
}

TEST(ImportErrors, BadCommandLinesAreUsageErrors)
{
    TempDir dir;
    // 48 bytes are exactly right for 4x3x2 with the default 2-byte type, so the rows with those
    // sides fail on their arguments and not on the file.
    writeBytes(dir.file("in.raw"), std::vector<unsigned char>(48, 1));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {dir.file("in.raw")},
        {dir.file("in.raw"), dir.file("out.dat")},                         // raw without --dims
        {"--type", "u16", dir.file("in.raw"), dir.file("out.dat")},        // raw option without --dims
        {"--dims", "4x3", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--type", "u12", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--byte-order", "middle", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--window", "5", "5", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--window", "5", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--window", "0", "inf", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--window", "-inf", "0", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--window", "nan", "1", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--spacing", "1,1", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--spacing", "1,0,1", dir.file("in.raw"), dir.file("out.dat")},
        {"--dims", "4x3x2", "--spacing", "1,inf,1", dir.file("in.raw"), dir.file("out.dat")},
        {"--spacing", "1,1,1", dir.file("in.raw"), dir.file("out.dat")},    // spacing without --dims
        {"--dims", "4x3x2", dir.file("in.raw"), dir.file("out.dat"), dir.file("third")},
    };
    for (const auto& arguments : cases) {
        ToolRun run = runImport(arguments);
        // Usage errors exit with 2, where a refused input exits with 1.
        EXPECT_EQ(run.exitCode, 2) << run.err;
    }
    // One check after the loop covers all the cases, as they share the folder and none may create
    // a file.
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"in.raw"});
    ToolRun help = runImport({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: lumora-import"), std::string::npos);
}

TEST(ImportOutput, ExistingOutputIsReplacedOnlyWithForce)
{
    TempDir dir;
    std::vector<unsigned char> raw = fixtureSamples(kinds[0], false);
    writeBytes(dir.file("in.raw"), raw);
    // Recognizable content that no import would write, so a later read shows whether the old file
    // survived.
    writeBytes(dir.file("out.dat"), {'k', 'e', 'e', 'p'});
    std::vector<std::string> arguments = {"--dims", "4x3x2", "--type", "u8", dir.file("in.raw"), dir.file("out.dat")};

    // Same arguments as the successful run below except for --force, so the existing output is the
    // one reason to fail.
    ToolRun run = runImport(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("out.dat: already exists"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    EXPECT_EQ(readTextFile(dir.file("out.dat")), "keep");

    // A failing import with --force keeps the old file too.
    writeBytes(dir.file("short.raw"), {1, 2, 3});
    // 3 bytes where 48 are needed. The old output must not be removed or truncated before the new
    // data has been read successfully.
    run = runImport({"--dims", "4x3x2", "--force", dir.file("short.raw"), dir.file("out.dat")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(readTextFile(dir.file("out.dat")), "keep");

    // Added after the two paths, so this run also shows that options may follow them.
    arguments.push_back("--force");
    run = runImport(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectFixtureOutput(dir.file("out.dat"));
    // Apart from the replaced output the folder holds just the two inputs, so no temporary file
    // stays behind.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"in.raw", "out.dat", "short.raw"}));
}

TEST(ImportNifti, MriTemplateImportsWithItsDimensionsAndARichHistogram)
{
    const std::string templatePath = "/usr/share/mricron/templates/ch2.nii.gz";
    // A missing template fails the test instead of skipping it, so the machine running the tests
    // needs that package.
    ASSERT_TRUE(fileExists(templatePath)) << templatePath << " is missing; install the Debian package mricron-data";
    TempDir dir;
    ToolRun run = runImport({templatePath, dir.file("ch2.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Volume volume;
    // Keeps whatever load prints out of the test log. Each capture must be ended by
    // GetCapturedStdout before another one can start.
    testing::internal::CaptureStdout();
    volume.load(dir.file("ch2.dat"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(volume.getWidth(), 181);
    EXPECT_EQ(volume.getHeight(), 217);
    EXPECT_EQ(volume.getDepth(), 181);
    const float* bins = volume.getIntensityHistogram();
    // Counts the non-empty bins among 128. A window that squeezed the scan into a few values would
    // leave most of them empty.
    int filled = int(std::count_if(bins, bins + 128, [](float bin) { return bin > 0.0f; }));
    EXPECT_GE(filled, 100);
    // The bound is 0.6 of the 181 * 217 * 181 = 7109137 voxels.
    EXPECT_LT(volume.getIntensityHistogramMax(), 0.6f * 181.0f * 217.0f * 181.0f);
    EXPECT_GT(bins[127], 0.0f); // the window reaches the brightest voxel
}

// Header fields patched into a valid NIfTI-1 or NIfTI-2 fixture, each of
// which the library would trust (dim[0] outside 1..7 overruns its arrays).
struct HeaderPatch {
    const char* label;
    // 1 picks the NIfTI-1 fixture, any other value the NIfTI-2 one; the offset in at has to belong
    // to that layout.
    int version;
    size_t at;       // byte offset of the field
    int size;        // 2 or 8 for integers; 4 for a NIfTI-1 float
    // A double can carry both the fractional offset 352.5 and 2^40 exactly; it is converted to the
    // field's type when written.
    double value;
    std::vector<std::string> fragments;
};

// Overwrites one field of an otherwise valid uint8 fixture and leaves the file length alone, at
// 376 bytes for version 1 and 568 for version 2. A refusal can thus be traced to that field.
std::vector<unsigned char> patchedHeaderFile(const HeaderPatch& patch)
{
    std::vector<unsigned char> file;
    if (patch.version == 1) {
        file = niftiFile(NiftiHeader(), fixtureSamples(kinds[0], false));
    } else {
        const int64_t dims[3] = {fixtureWidth, fixtureHeight, fixtureDepth};
        file = niftiTwoFile(dims, DT_UINT8, 8, fixtureSamples(kinds[0], false));
    }
    // The size alone tells float from integer, so a 4-byte integer field cannot be patched through
    // this function.
    if (patch.size == 4) {
        putFloatAt(file, patch.at, float(patch.value), false);
    } else {
        int64_t value = int64_t(patch.value);
        // Copying the first size bytes of a 64-bit integer keeps its low part on a little-endian
        // host: 30000 is 0x7530 and a 2-byte field gets 30 75. Negative values work the same way.
        std::memcpy(&file[patch.at], &value, size_t(patch.size));
    }
    return file;
}

TEST(ImportNifti, EveryHeaderFieldTheLibraryTrustsIsCheckedFirst)
{
    // NIfTI-1: dim[i] at 40 + 2i (16 bits), datatype at 70, vox_offset at
    // 108 (float). NIfTI-2: datatype at 12, dim[i] at 16 + 8i (64 bits),
    // vox_offset at 168.
    const double huge = double(int64_t(1) << 40);
    // The last case expects 2^40 + 24 = 1099511627800, the offset plus one byte for each voxel.
    // The offset cases cover different refusals: 100 lies inside the header, 352.5 is not a whole
    // byte, -1 is negative.
    const HeaderPatch cases[] = {
        {"nifti-2 dim[0] above 7", 2, 16, 8, 9, {"NIfTI-2 header field dim[0] is 9"}},
        {"nifti-2 dim[0] 0", 2, 16, 8, 0, {"dim[0] is 0"}},
        {"nifti-2 dim[0] negative", 2, 16, 8, -3, {"dim[0] is -3"}},
        {"nifti-2 dim[0] enormous", 2, 16, 8, huge, {"dim[0] is 1099511627776"}},
        {"nifti-1 dim[0] 8", 1, 40, 2, 8, {"NIfTI-1 header field dim[0] is 8"}},
        {"nifti-1 dim[2] 0", 1, 44, 2, 0, {"dim[2] is 0"}},
        {"nifti-2 dim[3] negative", 2, 40, 8, -1, {"dim[3] is -1"}},
        {"nifti-1 datatype 0", 1, 70, 2, 0, {"datatype is 0", "not supported"}},
        {"nifti-2 datatype unknown", 2, 12, 2, 30000, {"datatype is 30000"}},
        {"nifti-1 offset inside the header", 1, 108, 4, 100, {"vox_offset is 100", "at least 348"}},
        {"nifti-1 offset not whole", 1, 108, 4, 352.5, {"vox_offset is 352.5"}},
        {"nifti-2 offset negative", 2, 168, 8, -1, {"vox_offset is -1"}},
        {"nifti-2 offset past the file", 2, 168, 8, huge, {"cut short", "1099511627800 bytes"}},
    };
    for (const HeaderPatch& patch : cases) {
        SCOPED_TRACE(patch.label);
        TempDir dir;
        writeBytes(dir.file("in.nii"), patchedHeaderFile(patch));
        ToolRun run = runImport({dir.file("in.nii"), dir.file("out.dat")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(dir.file("in.nii")), std::string::npos) << run.err;
        for (const std::string& fragment : patch.fragments)
            EXPECT_NE(run.err.find(fragment), std::string::npos) << "missing '" << fragment << "' in: " << run.err;
        // A refused header must leave neither an output nor a temporary file next to the input.
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"in.nii"});
    }
}

TEST(ImportNifti, SizesThatNoFileOrMemoryHoldsAreRefusedBeforeReading)
{
    TempDir dir;
    // A time series whose volumes multiply past any file size.
    std::vector<unsigned char> series = patchedHeaderFile({"", 2, 16, 8, 6, {}});
    int64_t many = int64_t(1) << 40;
    // dim[4] and dim[5]; dim[0] was patched to 6 so that both count. 24 * 2^40 still fits 64 bits,
    // but multiplying by 2^40 again does not, which is why the message has to name dim[5]. An
    // unchecked product could wrap to a small, plausible size.
    std::memcpy(&series[16 + 8 * 4], &many, 8);
    std::memcpy(&series[16 + 8 * 5], &many, 8);
    writeBytes(dir.file("series.nii"), series);
    ToolRun run = runImport({dir.file("series.nii"), dir.file("out.dat")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("dim[5] is 1099511627776"), std::string::npos) << run.err;

    // A small compressed file announcing 400 million samples.
    const int64_t dims[3] = {20000, 20000, 1};
    // 100 samples stand behind the announced 400 million. The message must compare that size with
    // what the compressed file could hold, without first reserving memory for it.
    writeGzip(dir.file("big.nii.gz"), niftiTwoFile(dims, DT_UINT8, 8, std::vector<unsigned char>(100, 1)));
    run = runImport({dir.file("big.nii.gz"), dir.file("out.dat")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("big.nii.gz: data cut short"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("more than a compressed file"), std::string::npos) << run.err;
}

TEST(ImportErrors, AFifoIsRefusedWithoutWaitingForAWriter)
{
    TempDir dir;
    // One name for each way of opening a scan: raw, plain NIfTI, DICOM and compressed NIfTI.
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that opens before checking the file type would hang the test.
    for (const char* name : {"scan.raw", "scan.nii", "scan.dcm", "scan.nii.gz"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
        std::vector<std::string> arguments = {dir.file(name), dir.file("out.dat")};
        // Without --dims a raw file is a usage error with exit code 2, and the FIFO check would
        // never be reached.
        if (std::string(name) == "scan.raw")
            arguments.insert(arguments.begin(), {"--dims", "1x1x1"});
        ToolRun run = runImport(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(dir.file(name) + ": not a regular file"), std::string::npos) << run.err;
    }
    // The .dat reader is tested through readScanAsGrid directly, not through the command.
    ASSERT_EQ(::mkfifo(dir.file("scan.dat").c_str(), 0600), 0);
    DatGrid grid;
    std::string report, error;
    EXPECT_FALSE(readScanAsGrid(dir.file("scan.dat"), ScanImportOptions(), grid, report, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// The reader table picks one entry per path: raw options win over any name,
// and the info the read found comes back in the one info type.
TEST(ScanFormats, EachPathHasOneEntry)
{
    ScanImportOptions raw;
    raw.raw = true;
    struct Case {
        const char* path;
        bool raw;
        const char* format; // null: no entry
    };
    // "head.dat" and "scan.raw" appear with and without the raw option: it overrides the .dat
    // extension, and a .raw name alone selects no reader.
    const Case cases[] = {
        {"head.dat", false, "dat"},     {"head.dat", true, "raw"},        {"scan.nii", false, "NIfTI"},
        {"scan.nii.gz", false, "NIfTI"}, {"scan.hdr", false, "NIfTI"},    {"scan.nhdr", false, "NRRD"},
        {"scan.nrrd", false, "NRRD"},    {"slice.dcm", false, "DICOM"},   {"notes.txt", false, nullptr},
        {"scan.raw", false, nullptr},    {"scan.raw", true, "raw"},
    };
    for (const Case& c : cases) {
        const ScanFormat* format = findScanFormat(c.path, c.raw ? raw : ScanImportOptions());
        // Null is turned into "none" on both sides, since building a std::string from a null
        // pointer is undefined behavior.
        EXPECT_EQ(format == nullptr ? std::string("none") : std::string(format->name),
                  c.format == nullptr ? std::string("none") : std::string(c.format))
            << c.path << (c.raw ? " (raw)" : "");
    }

    TempDir dir;
    NiftiHeader header;
    header.dimCount = 4;
    header.dims[3] = 2;
    std::vector<unsigned char> samples = fixtureSamples(kinds[0], false);
    samples.insert(samples.end(), size_t(fixtureCount), 255);
    writeBytes(dir.file("series.nii"), niftiFile(header, samples));
    DatGrid grid;
    std::string report, error;
    ScanInfo info;
    // The info pointer comes last and can be left out, as the other calls do. volumeCount reports
    // the 2 volumes in the file although a single one is imported.
    ASSERT_TRUE(readScanAsGrid(dir.file("series.nii"), ScanImportOptions(), grid, report, error, &info)) << error;
    EXPECT_EQ(info.format, "NIfTI");
    EXPECT_EQ(info.volumeCount, 2);
    EXPECT_FALSE(info.typeName.empty());
}

// Raw 3 x 2 x 3 uint16 samples of the linear field x + 10 y + 100 z, so
// every trilinear sample is known exactly; the window maps values to
// themselves.
void writeLinearRaw(const std::string& path)
{
    std::vector<unsigned char> bytes;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // The largest value is 2 + 10 + 200 = 212, within the 0 to 4095 window, so nothing
                // is clamped. x varies fastest, then y, then z.
                int value = x + 10 * y + 100 * z;
                bytes.push_back(static_cast<unsigned char>(value & 0xff));
                bytes.push_back(static_cast<unsigned char>(value >> 8));
            }
    writeBytes(path, bytes);
}

TEST(ImportSpacing, AnisotropicVoxelsAreResampledToCubesOfTheSmallestSpacing)
{
    TempDir dir;
    writeLinearRaw(dir.file("in.raw"));
    // The smallest spacing, 0.5, becomes the cube size. An axis with n samples gets (n - 1) *
    // spacing / 0.5 + 1: x stays 3, y becomes 1 * 1 / 0.5 + 1 = 3 and z becomes 2 * 1.5 / 0.5 + 1
    // = 7. The end samples stay in place.
    ToolRun run = runImport({"--dims", "3x2x3", "--spacing", "0.5,1,1.5", "--window", "0", "4095",
                             dir.file("in.raw"), dir.file("out.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Resampled 3 x 2 x 3 voxels of 0.5 x 1 x 1.5 to 3 x 3 x 7 cubic voxels of 0.5"),
              std::string::npos) << run.out;
    int width, height, depth;
    std::vector<int> samples = datSamples(dir.file("out.dat"), width, height, depth);
    // x keeps its 3 samples, y gains one between its 2, z two between each.
    ASSERT_EQ(width, 3);
    // These are ASSERT because the loops below index by them; a smaller grid would read out of
    // range.
    ASSERT_EQ(height, 3);
    ASSERT_EQ(depth, 7);
    ASSERT_EQ(samples.size(), size_t(3 * 3 * 7));
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                // An output index is turned back into stored coordinates, y in steps of a half and
                // z in steps of a third. At x 2, y 2, z 1 the field is 2 + 10 + 33.33, which
                // rounds to 45.
                double exact = x + 10.0 * (y * 0.5) + 100.0 * (z / 3.0);
                EXPECT_EQ(samples[size_t((z * 3 + y) * 3 + x)], int(std::lround(exact))) << x << " " << y << " " << z;
            }
    // Plane z = 1 of the result lies a third of the way to stored slice 1.
    EXPECT_EQ(samples[size_t((1 * 3 + 2) * 3 + 2)], 2 + 10 + 33);

    run = runImport({"--dims", "3x2x3", "--spacing", "0.5,1,1.5", "--keep-grid", dir.file("in.raw"),
                     dir.file("kept.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("kept as stored"), std::string::npos) << run.out;
    // Called for the three sides; the returned samples are not needed.
    datSamples(dir.file("kept.dat"), width, height, depth);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(height, 2);

    // Without --spacing a raw file is taken as cubic.
    run = runImport({"--dims", "3x2x3", dir.file("in.raw"), dir.file("plain.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("Resampled"), std::string::npos) << run.out;
}

TEST(ImportSpacing, NiftiPixdimIsTheSpacingAndImplausibleSpacingKeepsTheGrid)
{
    TempDir dir;
    NiftiHeader header;
    std::vector<unsigned char> file = niftiFile(header, fixtureSamples(kinds[0], false));
    putFloatAt(file, 76 + 4 * 3, -3.0f, false); // pixdim[3]: its sign is a flip, not a size
    writeBytes(dir.file("scan.nii"), file);
    ToolRun run = runImport({dir.file("scan.nii"), dir.file("out.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int width, height, depth;
    std::vector<int> samples = datSamples(dir.file("out.dat"), width, height, depth);
    EXPECT_EQ(width, fixtureWidth);
    EXPECT_EQ(height, fixtureHeight);
    EXPECT_EQ(depth, 4); // 2 slices 3 apart become 4 planes 1 apart
    // The last plane is the stored second slice.
    std::vector<int> expected = expectedFixtureSamples();
    // A plane has 12 samples, so output plane 3 starts at index 36 and is compared with the stored
    // second slice at index 12. Planes 1 and 2 are interpolated and not checked here.
    for (int i = 0; i < fixtureWidth * fixtureHeight; ++i)
        EXPECT_EQ(samples[size_t(3 * fixtureWidth * fixtureHeight + i)], expected[size_t(fixtureWidth * fixtureHeight + i)]);

    // A spacing no scan has (sides 50000 times apart, or a denormal pixdim
    // from a damaged header) keeps the grid instead of turning a few voxels
    // into billions.
    writeLinearRaw(dir.file("in.raw"));
    run = runImport({"--dims", "3x2x3", "--spacing", "1,1,50000", dir.file("in.raw"), dir.file("odd.dat")});
    // An implausible spacing is reported but is not an error, so the import still succeeds with
    // the stored grid.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("looks wrong"), std::string::npos) << run.out;
    datSamples(dir.file("odd.dat"), width, height, depth);
    EXPECT_EQ(depth, 3);
    // Overwrites the same pixdim[3] field. 1e-40 is not zero, so a test for zero alone would let
    // it through and dividing by it would give an enormous plane count.
    putFloatAt(file, 76 + 4 * 3, 1e-40f, false);
    writeBytes(dir.file("denormal.nii"), file);
    run = runImport({dir.file("denormal.nii"), dir.file("denormal.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("looks wrong"), std::string::npos) << run.out;
    datSamples(dir.file("denormal.dat"), width, height, depth);
    EXPECT_EQ(depth, fixtureDepth);
}

TEST(ImportNifti, ReadsAHeaderAndImagePairGivenEitherName)
{
    TempDir dir;
    NiftiHeader header;
    header.magic = "ni1";
    // Without samples this gives 352 bytes; the resize then drops the extension flag and leaves
    // the bare 348-byte header.
    std::vector<unsigned char> file = niftiFile(header, {});
    file.resize(348);
    putFloatAt(file, 108, 0.0f, false); // the samples start the .img file
    writeBytes(dir.file("pair.hdr"), file);
    writeBytes(dir.file("pair.img"), fixtureSamples(kinds[0], false));
    for (const char* name : {"pair.hdr", "pair.img"}) {
        SCOPED_TRACE(name);
        // The second name finds the out.dat of the first and would be refused without --force.
        ToolRun run = runImport({dir.file(name), dir.file("out.dat"), "--force"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expectFixtureOutput(dir.file("out.dat"));
    }
    // A short .img is refused with both sizes.
    writeBytes(dir.file("pair.img"), std::vector<unsigned char>(10, 1));
    ToolRun run = runImport({dir.file("pair.hdr"), dir.file("short.dat")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cut short: file has 10 bytes, but the header needs 24 bytes"), std::string::npos) << run.err;
}

TEST(ScanImport, ADatFileIsTakenAsItIsAndAShortOneWarns)
{
    TempDir dir;
    // No window is applied to a .dat file: a spread of 0 to 5000 is not rescaled, and 7 stays 7.
    writeDatFile(dir.file("set.dat"), 2, 2, 1, {0, 4095, 5000, 7});
    DatGrid grid;
    std::string report, error;
    ASSERT_TRUE(readScanAsGrid(dir.file("set.dat"), ScanImportOptions(), grid, report, error)) << error;
    EXPECT_EQ(grid.width, 2);
    EXPECT_EQ(grid.depth, 1);
    EXPECT_EQ(grid.samples, (std::vector<uint16_t>{0, 4095, 4095, 7})); // above 4095 read as 4095, as the viewer does

    // The sides 2, 2 and 1 as little-endian pairs, then a single sample, 9, where four are
    // expected.
    writeBytes(dir.file("short.dat"), {2, 0, 2, 0, 1, 0, 9, 0});
    // Emptied so that the warning found below must come from the second read.
    report.clear();
    ASSERT_TRUE(readScanAsGrid(dir.file("short.dat"), ScanImportOptions(), grid, report, error)) << error;
    // A short .dat file succeeds with the missing samples set to 0, unlike a short raw or NIfTI
    // file, which is refused.
    EXPECT_EQ(grid.samples, (std::vector<uint16_t>{9, 0, 0, 0}));
    EXPECT_NE(report.find("holds 1 of 4 samples"), std::string::npos) << report;

    EXPECT_FALSE(readScanAsGrid(dir.file("missing.nii"), ScanImportOptions(), grid, report, error));
    EXPECT_NE(error.find("missing.nii: cannot open"), std::string::npos) << error;
    // The grid still held four samples from the read before; a failed read has to clear it so that
    // a caller cannot go on with the old scan.
    EXPECT_TRUE(grid.samples.empty());
    EXPECT_FALSE(isReadableScan(dir.file("notes.txt")));
}

namespace {

// A cubic NIfTI scan of width^3 bytes at levels 0..199.
std::vector<unsigned char> cubeNifti(int width)
{
    NiftiHeader header;
    header.dims[0] = header.dims[1] = header.dims[2] = width;
    std::vector<unsigned char> samples(size_t(width) * width * width);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<unsigned char>(i % 200);
    return niftiFile(header, samples);
}

struct MemoryOverride {
    explicit MemoryOverride(uint64_t bytes) { setAvailableMemoryOverride(bytes); }
    ~MemoryOverride() { setAvailableMemoryOverride(0); }
};

} // namespace

// The memory check counts the peak of the whole load (the reader's samples
// and floats, then floats and 12-bit grid together, the cubic grid, and the
// caller's own volume), not only its first stage: with memory for the
// reader's samples but not for the floats beside the grid, the load is
// refused up front, naming the file and the memory needed. A 32^3 byte
// scan holds 5 bytes a voxel while reading and 6 while windowing.
TEST(ImportBudget, CountsThePeakOfTheWholeLoad)
{
    TempDir dir;
    const std::string input = dir.file("cube.nii");
    writeBytes(input, cubeNifti(32));
    const uint64_t voxels = 32 * 32 * 32;
    struct Case {
        const char* label;
        uint64_t available;
        uint64_t preparedBytesPerVoxel;
        bool loads;
    };
    const Case cases[] = {
        {"room for the samples, not for the floats beside the grid", 4 * voxels, 0, false},
        {"room for the whole import", 7 * voxels, 0, true},
        {"room for the import, not for the viewer's volume", 7 * voxels, 12, false},
        {"room for the viewer's volume too", 16 * voxels, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryOverride budget(c.available);
        ScanImportOptions options;
        options.preparedBytesPerVoxel = c.preparedBytesPerVoxel;
        DatGrid grid;
        std::string report, error;
        EXPECT_EQ(readScanAsGrid(input, options, grid, report, error), c.loads) << error;
        if (c.loads)
            continue;
        EXPECT_TRUE(grid.samples.empty());
        EXPECT_EQ(error.rfind(input + ": loading 32 x 32 x 32 voxels needs about 1 MB", 0), 0u) << error;
    }
}

// The viewer's volume is counted as its load will hold it, whatever the
// scan's format: a 128^3 NIfTI scan (16 MB of floats, 8 MB of texture, 4 MB
// of samples) with a 4 MB cache needs about 18 MB with its floats made on
// demand, so it loads in 24 MB and becomes the volume; with its floats made
// in full it needs about 28 MB and is refused, naming that figure, and the
// volume loaded before stays.
TEST(ImportBudget, CountsTheViewersVolumeAtTheCachesShare)
{
    if (!voxelsOnDemandAvailable())
        GTEST_SKIP() << "the system offers no on-demand faults here; the floats are always made in full";
    TempDir dir;
    const std::string input = dir.file("cube.nii");
    const int n = 128;
    writeBytes(input, cubeNifti(n));
    const uint64_t previousBudget = voxelCacheBudget();
    setVoxelCacheBudget(voxelCacheFloorBytes);
    struct Case {
        OnDemandRule rule;
        bool loads;
    };
    for (const Case& c : {Case{OnDemandRule::overBudget, true}, Case{OnDemandRule::never, false}}) {
        SCOPED_TRACE(c.loads ? "floats on demand" : "floats in full");
        setVoxelsOnDemand(c.rule);
        Volume volume;
        ASSERT_TRUE(volume.loadSamples("before", 8, 8, 8, std::vector<uint16_t>(512, 100)));
        MemoryOverride budget(uint64_t(24) << 20);
        ScanImportOptions options;
        options.preparedBytes = volumeBytesFor;
        DatGrid grid;
        std::string report, error;
        ASSERT_EQ(readScanAsGrid(input, options, grid, report, error), c.loads) << error;
        if (c.loads) {
            ASSERT_TRUE(volume.loadSamples(input, grid.width, grid.height, grid.depth, std::move(grid.samples)));
            EXPECT_TRUE(volume.voxelsOnDemand());
            EXPECT_EQ(volume.getWidth(), n);
        } else {
            EXPECT_EQ(error.rfind(input + ": loading 128 x 128 x 128 voxels needs about 28 MB", 0), 0u) << error;
            EXPECT_EQ(volume.getWidth(), 8);
        }
    }
    setVoxelsOnDemand(OnDemandRule::overBudget);
    setVoxelCacheBudget(previousBudget);
}

// Memory can run out although the count said it fits (a limit the system
// does not report, here an address-space limit): the allocation failure
// ends the load with a message instead of the program.
TEST(ImportBudget, AnAllocationFailureRefusesTheLoad)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#else
    TempDir dir;
    const std::string input = dir.file("large.nii.gz");
    NiftiHeader header;
    header.dims[0] = header.dims[1] = 512;
    header.dims[2] = 256;
    writeGzip(input, niftiFile(header, std::vector<unsigned char>(size_t(512) * 512 * 256, 7)));
    // The limit leaves room for the 64 MB of samples, not for the 256 MB of
    // floats made from them.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    unsigned long long pages = 0;
    ASSERT_EQ(std::fscanf(statm, "%llu", &pages), 1);
    std::fclose(statm);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    struct rlimit tight = old;
    tight.rlim_cur = rlim_t(pages * uint64_t(::sysconf(_SC_PAGESIZE)) + (uint64_t(160) << 20));
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    DatGrid grid;
    std::string report, error;
    bool read = true;
    bool thrown = false;
    try {
        read = readScanAsGrid(input, ScanImportOptions(), grid, report, error);
    } catch (...) {
        thrown = true;
    }
    ::setrlimit(RLIMIT_AS, &old);
    EXPECT_FALSE(thrown) << "the allocation failure left the reader";
    EXPECT_FALSE(read);
    EXPECT_TRUE(grid.samples.empty());
    EXPECT_EQ(error, input + ": not enough memory to load it (an allocation failed); nothing was loaded");
#endif
}

// Values beyond the range of single-precision numbers (stored doubles near
// 1e300, or a scale that takes int16 levels past 3.4e38, or doubles near
// 1e-300) used to read as infinity or 0 everywhere; they are kept in units
// of a power of two, so the levels keep their ratios and map to the same
// samples as any other scan of these levels.
TEST(ImportNifti, ValuesBeyondTheFloatRangeKeepTheirRatios)
{
    struct Case {
        const char* label;
        SampleKind kind;
        float slope;
    };
    const Case cases[] = {
        {"doubles near 1e300", {"", DT_FLOAT64, 8, true, true, 1e299, 1e299}, 0.0f},
        {"doubles near 1e-300", {"", DT_FLOAT64, 8, true, true, 1e-301, 1e-301}, 0.0f},
        {"int16 levels scaled by 1e38", {"int16", DT_INT16, 2, false, true, 100.0, 100.0}, 1e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        NiftiHeader header;
        header.datatype = c.kind.niftiType;
        header.bitpix = short(8 * c.kind.bytes);
        header.slope = c.slope;
        writeBytes(dir.file("scan.nii"), niftiFile(header, fixtureSamples(c.kind, false)));
        ToolRun run = runImport({dir.file("scan.nii"), dir.file("out.dat")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("kept in units of 2^"), std::string::npos) << run.out;
        expectFixtureOutput(dir.file("out.dat"));
    }
}
