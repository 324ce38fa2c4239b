// A scan whose load in memory does not fit is converted once into a .dat
// file in the cache folder (volume/ConvertOnce): the file holds the very
// samples, orientation, window and report lines of the import in memory;
// it is reused while the scan is unchanged and made again when the scan
// changes or the file is damaged or cut short; a folder or disk that cannot
// take it gives an error naming the file and leaves no file behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bzlib.h>
#include <zlib.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "base/AvailableMemory.h"
#include "volume/ConvertOnce.h"
#include "volume/ConvertedScanFile.h"
#include "volume/DatGrid.h"
#include "volume/ScanImport.h"

namespace {

const int W = 37, H = 29, D = 23;

// CT-like values: air at about -1000 around a soft-tissue body with a
// bony core, a little texture everywhere (no constant runs, nothing at a
// clamp of the window).
double ctValue(int x, int y, int z)
{
    const double dx = (x - W / 2.0) / (W * 0.4), dy = (y - H / 2.0) / (H * 0.4), dz = (z - D / 2.0) / (D * 0.45);
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double texture = 7.0 * std::sin(x * 0.9 + y * 0.4) + 5.0 * std::cos(z * 1.3 - x * 0.2);
    if (r > 1.0)
        return -1000.0 + texture;
    return (r < 0.45 ? 900.0 : 40.0) + 4.0 * texture;
}

void put(std::vector<unsigned char>& bytes, size_t at, const void* value, size_t size, bool big)
{
    const unsigned char* from = static_cast<const unsigned char*>(value);
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = from[big ? size - 1 - i : i];
}

// A NIfTI-1 single file of int16 samples (slope and intercept where not 0),
// spacing 0.8 x 0.8 x 1.6 (so the import resamples), oriented by its qform.
std::vector<unsigned char> niftiScan(bool big, float slope, float intercept)
{
    std::vector<unsigned char> bytes(352, 0);
    const int32_t size = 348;
    put(bytes, 0, &size, 4, big);
    const int16_t dims[8] = {3, W, H, D, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
        put(bytes, 40 + 2 * size_t(i), &dims[i], 2, big);
    const int16_t datatype = 4, bitpix = 16, qform = 1;
    put(bytes, 70, &datatype, 2, big);
    put(bytes, 72, &bitpix, 2, big);
    const float pixdim[8] = {1.0f, 0.8f, 0.8f, 1.6f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 8; ++i)
        put(bytes, 76 + 4 * size_t(i), &pixdim[i], 4, big);
    const float offset = 352.0f;
    put(bytes, 108, &offset, 4, big);
    put(bytes, 112, &slope, 4, big);
    put(bytes, 116, &intercept, 4, big);
    put(bytes, 252, &qform, 2, big);
    std::memcpy(&bytes[344], "n+1", 4);
    const double a = slope != 0.0f ? slope : 1.0, b = slope != 0.0f ? intercept : 0.0;
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int16_t v = int16_t(std::lround((ctValue(x, y, z) - b) / a));
                bytes.resize(bytes.size() + 2);
                put(bytes, bytes.size() - 2, &v, 2, big);
            }
    return bytes;
}

// A NRRD file with attached data of short (big-endian) or float samples,
// spacings 1 x 1 x 2.5 or cubic.
std::vector<unsigned char> nrrdScan(const std::string& type, const std::string& encoding, bool cubic)
{
    std::vector<unsigned char> data;
    const bool isFloat = type == "float";
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                data.resize(data.size() + (isFloat ? 4 : 2));
                if (isFloat) {
                    const float v = float(ctValue(x, y, z) * 0.37);
                    put(data, data.size() - 4, &v, 4, false);
                } else {
                    const int16_t v = int16_t(std::lround(ctValue(x, y, z)));
                    put(data, data.size() - 2, &v, 2, true);
                }
            }
    std::string header = "NRRD0004\ntype: " + type + "\ndimension: 3\nsizes: " + std::to_string(W) + " " +
                         std::to_string(H) + " " + std::to_string(D) + "\nspacings: 1 1 " + (cubic ? "1" : "2.5") +
                         "\nendian: " + (isFloat ? "little" : "big") + "\nencoding: " + encoding + "\n\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    std::vector<unsigned char> packed(data.size() + data.size() / 50 + 1024);
    if (encoding == "gzip") {
        // Two members, as a writer that flushes in parts makes.
        for (int member = 0; member < 2; ++member) {
            const size_t half = data.size() / 2, from = member == 0 ? 0 : half, to = member == 0 ? half : data.size();
            z_stream stream = {};
            deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
            stream.next_in = data.data() + from;
            stream.avail_in = unsigned(to - from);
            stream.next_out = packed.data();
            stream.avail_out = unsigned(packed.size());
            deflate(&stream, Z_FINISH);
            bytes.insert(bytes.end(), packed.begin(), packed.begin() + long(stream.total_out));
            deflateEnd(&stream);
        }
    } else if (encoding == "bzip2") {
        unsigned length = unsigned(packed.size());
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length, reinterpret_cast<char*>(data.data()),
                                 unsigned(data.size()), 9, 0, 0);
        bytes.insert(bytes.end(), packed.begin(), packed.begin() + length);
    } else {
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

std::vector<unsigned char> gzipped(const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> packed(bytes.size() + bytes.size() / 50 + 1024);
    z_stream stream = {};
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<unsigned char*>(bytes.data());
    stream.avail_in = unsigned(bytes.size());
    stream.next_out = packed.data();
    stream.avail_out = unsigned(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

// The cache folder under the test's own folder, and the memory too small
// for any load in memory, while it lives.
class SmallMemory {
public:
    explicit SmallMemory(const std::string& cacheHome)
    {
        const char* previous = std::getenv("XDG_CACHE_HOME");
        hadPrevious = previous != nullptr;
        if (previous)
            before = previous;
        setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        setAvailableMemoryOverride(64 * 1024);
    }
    ~SmallMemory()
    {
        setAvailableMemoryOverride(0);
        if (hadPrevious)
            setenv("XDG_CACHE_HOME", before.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }

private:
    bool hadPrevious = false;
    std::string before;
};

bool sameMeta(const ScanMeta& a, const ScanMeta& b)
{
    return std::memcmp(&a.axes, &b.axes, sizeof a.axes) == 0 && a.oriented == b.oriented &&
           a.windowKnown == b.windowKnown && a.windowLow == b.windowLow && a.windowHigh == b.windowHigh &&
           a.hounsfield == b.hounsfield;
}

// The cache file holds the grid, orientation, window and report lines of
// the import in memory.
void expectSameAsInMemory(const std::string& scan, const ConvertedScan& converted)
{
    DatGrid expected;
    std::string report, error;
    ASSERT_TRUE(readScanAsGrid(scan, ScanImportOptions(), expected, report, error)) << error;
    DatGrid got;
    std::string notes;
    ASSERT_TRUE(readDatFile(converted.file, got, notes, error)) << error;
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.depth, expected.depth);
    EXPECT_TRUE(got.samples == expected.samples);
    EXPECT_TRUE(sameMeta(converted.meta, expected.meta));
    EXPECT_EQ(converted.report, report);
}

ConvertOnceResult convert(const std::string& scan, ConvertedScan& converted, std::string& error)
{
    return convertScanOnce(scan, ScanImportOptions(), converted, error);
}

} // namespace

// Each kind of scan the conversion streams: made once with the samples of
// the import in memory, then reused; in one part, and in parts of 1000
// samples (the value range, the Hounsfield evidence and the resampled rows
// put together from parts that end mid-row).
TEST(ConvertOnce, MakesTheSamplesOfTheImportInMemoryAndReusesThem)
{
    for (const size_t part : {size_t(0), size_t(1000)}) {
        SCOPED_TRACE(part);
        setConversionPartSamples(part);
        TempDir dir;
        struct Case {
            const char* name;
            std::vector<unsigned char> bytes;
        };
        const Case cases[] = {
            {"scan.nii.gz", gzipped(niftiScan(false, 0.0f, 0.0f))},
            {"big-endian scaled.nii.gz", gzipped(niftiScan(true, 0.5f, -3.0f))},
            {"scaled.nii", niftiScan(false, 2.0f, 1.0f)},
            {"gzip.nrrd", nrrdScan("short", "gzip", false)},
            {"bzip2.nrrd", nrrdScan("float", "bzip2", true)},
            {"raw.nrrd", nrrdScan("short", "raw", false)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string scan = dir.file(c.name);
            writeBytes(scan, c.bytes);
            ConvertedScan first, second;
            std::string error;
            {
                SmallMemory small(dir.path());
                // The import in memory is refused at this memory.
                DatGrid grid;
                std::string report;
                EXPECT_FALSE(readScanAsGrid(scan, ScanImportOptions(), grid, report, error));
                ASSERT_EQ(convert(scan, first, error), ConvertOnceResult::converted) << error;
                ASSERT_EQ(convert(scan, second, error), ConvertOnceResult::converted) << error;
            }
            EXPECT_FALSE(first.reused);
            EXPECT_TRUE(second.reused);
            EXPECT_EQ(first.file.find(dir.path() + "/lumora/"), 0u) << first.file;
            EXPECT_EQ(second.file, first.file);
            expectSameAsInMemory(scan, first);
            expectSameAsInMemory(scan, second);
        }
        // Only the finished files are left in the folder, no temporary ones.
        EXPECT_EQ(folderNames(dir.path() + "/lumora").size(), sizeof cases / sizeof cases[0]);
    }
    setConversionPartSamples(0);
}

// A scan that fits is read in memory as before, and nothing is made.
TEST(ConvertOnce, AScanThatFitsIsNotConverted)
{
    TempDir dir;
    const std::string scan = dir.file("scan.nii.gz");
    writeBytes(scan, gzipped(niftiScan(false, 0.0f, 0.0f)));
    setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    ConvertedScan converted;
    std::string error;
    EXPECT_EQ(convert(scan, converted, error), ConvertOnceResult::notNeeded);
    unsetenv("XDG_CACHE_HOME");
    struct stat info;
    EXPECT_NE(::stat((dir.path() + "/lumora").c_str(), &info), 0);
}

// The file is made again, never trusted, when the scan changed (its
// modification time, its size, or its bytes alone) or the file was damaged
// or cut short; the
// new one again holds the samples of the import in memory.
TEST(ConvertOnce, MakesTheFileAgainWhenTheScanChangedOrTheFileIsDamaged)
{
    TempDir dir;
    const std::string scan = dir.file("scan.nii.gz");
    writeBytes(scan, gzipped(niftiScan(false, 0.0f, 0.0f)));
    SmallMemory small(dir.path());
    ConvertedScan converted;
    std::string error;
    ASSERT_EQ(convert(scan, converted, error), ConvertOnceResult::converted) << error;
    const std::string file = converted.file;
    struct Case {
        const char* what;
        void (*change)(const std::string& scan, const std::string& file);
        const char* reason;
    };
    const Case cases[] = {
        {"scan touched", [](const std::string& scan, const std::string&) {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ::utimensat(AT_FDCWD, scan.c_str(), times, 0);
         }, "the scan changed"},
        {"scan of another size", [](const std::string& scan, const std::string&) {
             std::vector<unsigned char> bytes = niftiScan(false, 0.0f, 0.0f);
             bytes[352] ^= 1;
             writeBytes(scan, gzipped(bytes));
         }, "the scan changed"},
        {"scan rewritten with its size and time", [](const std::string& scan, const std::string&) {
             struct stat before;
             ::stat(scan.c_str(), &before);
             std::vector<unsigned char> bytes = niftiScan(false, 0.0f, 0.0f);
             bytes[400] ^= 1;
             std::vector<unsigned char> packed = gzipped(bytes);
             packed.resize(size_t(before.st_size), 0);
             writeBytes(scan, packed);
             struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
             ::utimensat(AT_FDCWD, scan.c_str(), times, 0);
         }, "the scan changed"},
        {"file cut short", [](const std::string&, const std::string& file) {
             ::truncate(file.c_str(), 4000);
         }, "bytes long"},
        {"file's record damaged", [](const std::string&, const std::string& file) {
             std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
             stream.seekp(-40, std::ios::end);
             stream.put('?');
         }, "damaged"},
        {"file's header damaged", [](const std::string&, const std::string& file) {
             std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
             stream.seekp(0);
             stream.put(char(200));
         }, "bytes long"},
        {"file cut to its samples", [](const std::string&, const std::string& file) {
             DatGrid grid;
             std::string notes, error;
             readDatFile(file, grid, notes, error);
             ::truncate(file.c_str(), off_t(6 + 2 * grid.voxelCount()));
         }, "bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(scan, file);
        ConvertedScan again, reused;
        ASSERT_EQ(convert(scan, again, error), ConvertOnceResult::converted) << error;
        EXPECT_FALSE(again.reused);
        EXPECT_NE(again.remade.find(c.reason), std::string::npos) << again.remade;
        ASSERT_EQ(convert(scan, reused, error), ConvertOnceResult::converted) << error;
        EXPECT_TRUE(reused.reused);
        setAvailableMemoryOverride(0);
        expectSameAsInMemory(scan, again);
        setAvailableMemoryOverride(64 * 1024);
    }
}

// A cache folder that cannot be made, or a file that cannot be written
// whole (here: a file size limit, as a full disk), gives an error naming
// the folder or file and the reason, and leaves no file to be reused.
TEST(ConvertOnce, AFolderOrDiskThatCannotTakeTheFileIsAClearError)
{
    TempDir dir;
    const std::string scan = dir.file("scan.nii.gz");
    writeBytes(scan, gzipped(niftiScan(false, 0.0f, 0.0f)));
    writeBytes(dir.file("plain file"), {1, 2, 3});
    {
        SmallMemory small(dir.file("plain file"));
        ConvertedScan converted;
        std::string error;
        EXPECT_EQ(convert(scan, converted, error), ConvertOnceResult::failed);
        EXPECT_NE(error.find(scan + ": too large to read in memory, and it cannot be converted into the cache folder: " +
                             dir.file("plain file") + "/lumora: cannot make the cache folder: Not a directory"),
                  std::string::npos)
            << error;
    }
    {
        const std::string home = dir.file("cache");
        SmallMemory small(home);
        struct rlimit before;
        ::getrlimit(RLIMIT_FSIZE, &before);
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = before;
        limit.rlim_cur = 20000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ConvertedScan converted;
        std::string error;
        const ConvertOnceResult result = convert(scan, converted, error);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
        EXPECT_EQ(result, ConvertOnceResult::failed);
        EXPECT_NE(error.find(home + "/lumora/scan.nii.gz-"), std::string::npos) << error;
        EXPECT_NE(error.find(": cannot write the "), std::string::npos) << error;
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
        EXPECT_TRUE(folderNames(home + "/lumora").empty());
    }
}

// The record reader takes any bytes: a record read back is the one
// written, and every shorter or altered copy of it is refused.
TEST(ConvertOnce, TheRecordReaderRefusesEveryDamagedCopy)
{
    ConvertedScanRecord record;
    record.width = 3;
    record.height = 4;
    record.depth = 5;
    record.source.path = "/scans/a.nii.gz";
    record.source.size = 1234;
    record.source.modifiedNanoseconds = 99;
    record.data = record.source;
    record.meta.oriented = true;
    record.meta.windowKnown = true;
    record.meta.windowLow = -1024.0;
    record.meta.windowHigh = 3071.0;
    record.report = "- Read a.nii.gz\n";
    const std::string bytes = convertedScanRecordBytes(record);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    ConvertedScanRecord read;
    std::string problem;
    ASSERT_TRUE(parseConvertedScanRecord(data, bytes.size(), read, problem)) << problem;
    EXPECT_EQ(read.source, record.source);
    EXPECT_EQ(read.report, record.report);
    EXPECT_TRUE(sameMeta(read.meta, record.meta));
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(parseConvertedScanRecord(data, size, read, problem)) << size;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string altered = bytes;
        altered[at] = char(altered[at] ^ 0x10);
        EXPECT_FALSE(parseConvertedScanRecord(reinterpret_cast<const unsigned char*>(altered.data()), altered.size(),
                                              read, problem))
            << at;
    }
}

// What a conversion that was killed left (its partial file and temporary
// copies) goes at the next conversion of the same scan; that of a
// conversion still running (here: process 1) stays.
TEST(ConvertOnce, TheLeftoversOfAKilledConversionGo)
{
    TempDir dir;
    const std::string scan = dir.file("scan.nii.gz");
    writeBytes(scan, gzipped(niftiScan(false, 0.0f, 0.0f)));
    SmallMemory small(dir.path());
    ConvertedScan converted;
    std::string error;
    ASSERT_EQ(convert(scan, converted, error), ConvertOnceResult::converted) << error;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string ended = converted.file + ".part-" + std::to_string(child);
    const std::string running = converted.file + ".part-1";
    for (const std::string& name : {ended, ended + ".decoded", ended + ".stored", running})
        writeBytes(name, {1, 2, 3});
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, scan.c_str(), times, 0);
    ASSERT_EQ(convert(scan, converted, error), ConvertOnceResult::converted) << error;
    EXPECT_FALSE(converted.reused);
    const std::vector<std::string> left = folderNames(dir.path() + "/lumora");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(dir.path() + "/lumora/" + left[0], converted.file);
    EXPECT_EQ(dir.path() + "/lumora/" + left[1], running);
}
