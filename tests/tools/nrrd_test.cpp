// NRRD scans through readScanAsGrid: attached raw and gzip data and a
// detached header read the same values with the spacing from the space
// directions; headers that announce more than the data files hold, a data
// file that is a FIFO and vector data are refused naming the file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "TestFiles.h"
#include "volume/ScanImport.h"

namespace {

// 3 x 2 x 3 shorts of the field x + 10 y + 100 z, little-endian.
std::vector<unsigned char> fieldBytes()
{
    // Lays the field out with x fastest, then y, then z, giving 18 samples in 36 bytes. The
    // largest value is 2 + 10 + 200 = 212, so it fits a short and each high byte is 0.
    std::vector<unsigned char> bytes;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                int value = x + 10 * y + 100 * z;
                bytes.push_back(static_cast<unsigned char>(value & 0xff));
                bytes.push_back(static_cast<unsigned char>(value >> 8));
            }
    return bytes;
}

// The blank line that ends a NRRD header comes from the last "\n". Lines passed in extra must
// therefore bring their own newline, or that "\n" would only finish the extra line and leave the
// header open. The sizes are plain text, so a test can announce more voxels than it writes.
std::string header(const std::string& sizes, const std::string& encoding, const std::string& extra = "")
{
    return "NRRD0004\ntype: short\ndimension: 3\nspace dimension: 3\nsizes: " + sizes
        + "\nspace directions: (0.5,0,0) (0,1,0) (0,0,1.5)\nendian: little\nencoding: " + encoding + "\n" + extra
        + "\n";
}

std::vector<unsigned char> gzipped(const std::vector<unsigned char>& bytes)
{
    // compressBound allows for the short zlib wrapper. The gzip header and trailer are longer, and
    // the extra 32 bytes leave room for them, so one deflate call with Z_FINISH can complete the
    // stream.
    uLongf size = compressBound(uLong(bytes.size())) + 32;
    std::vector<unsigned char> out(size);
    z_stream stream = {};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); // gzip wrapper
    stream.next_in = const_cast<unsigned char*>(bytes.data());
    stream.avail_in = unsigned(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = unsigned(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Joins header text and data into one file. With empty data it leaves a bare header, as a detached
// .nhdr needs.
void writeFile(const std::string& path, const std::string& text, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    writeBytes(path, bytes);
}

// The window 0 .. 4095 maps onto the 12-bit range one level per unit, so a grid sample is the
// rounded scan value itself and the tests can compare against the field directly.
bool readWithUnitWindow(const std::string& path, DatGrid& grid, std::string& report, std::string& error)
{
    ScanImportOptions options;
    options.windowGiven = true;
    options.window.low = 0.0;
    options.window.high = 4095.0;
    return readScanAsGrid(path, options, grid, report, error);
}

} // namespace

TEST(NrrdScan, AttachedGzipAndDetachedDataReadTheSameResampledValues)
{
    TempDir dir;
    writeFile(dir.file("raw.nrrd"), header("3 2 3", "raw"), fieldBytes());
    writeFile(dir.file("gz.nrrd"), header("3 2 3", "gzip"), gzipped(fieldBytes()));
    // Only the header goes into this file. Its data file line names split.raw without a folder, so
    // the reader has to find it beside the header.
    writeFile(dir.file("split.nhdr"), header("3 2 3", "raw", "data file: split.raw\n"), {});
    writeBytes(dir.file("split.raw"), fieldBytes());
    for (const char* name : {"raw.nrrd", "gz.nrrd", "split.nhdr"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(isReadableScan(dir.file(name)));
        DatGrid grid;
        std::string report, error;
        ASSERT_TRUE(readWithUnitWindow(dir.file(name), grid, report, error)) << error;
        // Spacing 0.5 x 1 x 1.5 becomes 3 x 3 x 7 cubes of 0.5.
        ASSERT_EQ(grid.width, 3);
        ASSERT_EQ(grid.height, 3);
        ASSERT_EQ(grid.depth, 7);
        EXPECT_NE(report.find("0.5 x 1 x 1.5"), std::string::npos) << report;
        for (int z = 0; z < 7; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    // The field is linear, so interpolating between stored voxels gives it
                    // exactly. A grid step is half a stored row in y and a third of a slice in z:
                    // (1, 1, 1) gives 1 + 5 + 33.33 = 39.33, stored as 39. The fractions are 0,
                    // 1/3 or 2/3, never a half, so rounding is not ambiguous.
                    int exact = int(std::lround(x + 10.0 * (y * 0.5) + 100.0 * (z / 3.0)));
                    EXPECT_EQ(grid.samples[size_t((z * 3 + y) * 3 + x)], exact) << x << " " << y << " " << z;
                }
    }
}

TEST(NrrdScan, HeadersThatAnnounceMoreThanTheDataHoldAreRefused)
{
    struct Case {
        const char* label;
        std::string text;
        std::vector<unsigned char> data;
        std::string fragment;
    };
    TempDir dir;
    // Opening a FIFO for reading blocks until a writer comes, and here none does. A reader that
    // opened it before checking the file type would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::vector<unsigned char> cut = fieldBytes();
    // Keeps 20 of the 36 bytes that sizes 3 2 3 announce.
    cut.resize(20);
    const Case cases[] = {
        {"raw cut short", header("3 2 3", "raw"), cut, "cannot read the data"},
        {"raw announcing gigabytes", header("3000 2000 300", "raw"), fieldBytes(), "data cut short"},
        {"gzip announcing gigabytes", header("3000 2000 300", "gzip"), gzipped(fieldBytes()),
         "more than"},
        {"fifo data file", header("3 2 3", "raw", "data file: pipe\n"), {}, "not a regular file"},
        {"vector data", "NRRD0004\ntype: short\ndimension: 4\nsizes: 3 2 3 1\nkinds: 3-vector domain domain "
                        "domain\nendian: little\nencoding: raw\n\n",
         fieldBytes(), "values per voxel"},
        {"sizes missing a value", "NRRD0004\ntype: short\ndimension: 3\nsizes: 3 2\nencoding: raw\n\n", fieldBytes(),
         "parsed 2 values, but dimension is 3"},
        {"not NRRD", "PNRR0004\n\n", fieldBytes(), "not a NRRD file"},
        // Not a version line: handed to the NRRD library, such a file made it
        // try its other formats, one of which leaks on the way out.
        {"no version line", "NRRD000bbbbinf\nsizes: 1 2 3\n\n", fieldBytes(), "not a NRRD file"},
        {"version out of range", "NRRD0009\ntype: short\ndimension: 1\nsizes: 2\nencoding: raw\n\n", fieldBytes(),
         "not a NRRD file"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.label);
        writeFile(dir.file("bad.nrrd"), bad.text, bad.data);
        DatGrid grid;
        std::string report, error;
        EXPECT_FALSE(readWithUnitWindow(dir.file("bad.nrrd"), grid, report, error));
        // A refused scan must leave the caller's grid without samples.
        EXPECT_TRUE(grid.samples.empty());
        // rfind from position 0 can match only at the start, so this checks that the message
        // begins with the path of the header file, even when the fault lies in a separate data
        // file.
        EXPECT_EQ(error.rfind(dir.file("bad.nrrd"), 0), 0u) << error;
        EXPECT_NE(error.find(bad.fragment), std::string::npos) << error;
    }
}

// Every spelling and place of the data file field the NRRD library reads is
// checked before the library opens the file. A guard opens the FIFO's
// writing end whenever a reader waits on it, so a read that opened it ends
// (with the library's error) instead of hanging, and the test sees it.
TEST(NrrdScan, DataFileFieldsNamingAFifoAreRefusedInEverySpelling)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeBytes(dir.file("good.raw"), fieldBytes());
    const std::string comments = [] {
        std::string text;
        for (int i = 0; i < 10050; ++i)
            text += "# comment line\n";
        return text;
    }();
    const std::string longComment = "# " + std::string(5000, 'x') + "\n";
    struct Case {
        const char* label;
        std::string extra;
    };
    const Case cases[] = {
        {"upper case", "DATA FILE: pipe\n"},
        {"capitalised", "Data File: pipe\n"},
        {"one word, mixed case", "DataFile: pipe\n"},
        {"tab before the name", "data file:\tpipe\n"},
        {"after ten thousand lines", comments + "data file: pipe\n"},
        {"after a line longer than any buffer", longComment + "data file: pipe\n"},
        {"second of two fields", "data file: good.raw\ndata file: pipe\n"},
        {"carriage-return line ends", "content: x\rdata file: pipe\r"},
        {"absolute path", "data file: " + fifo + "\n"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.label);
        writeFile(dir.file("bad.nhdr"), header("3 2 3", "raw", bad.extra), {});
        std::atomic<bool> done{false};
        std::atomic<bool> opened{false};
        std::thread guard([&] {
            while (!done) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
                std::this_thread::yield();
            }
        });
        DatGrid grid;
        std::string report, error;
        const bool read = readWithUnitWindow(dir.file("bad.nhdr"), grid, report, error);
        done = true;
        guard.join();
        EXPECT_FALSE(read);
        EXPECT_FALSE(opened) << "the FIFO was opened for reading";
        EXPECT_NE(error.find(fifo + " is missing or not a regular file"), std::string::npos) << error;
    }
}

// Doubles beyond the range of single-precision numbers used to read as
// infinity (or 0) everywhere; kept in units of a power of two they keep
// their ratios: the same samples as the levels themselves.
TEST(NrrdScan, ValuesBeyondTheFloatRangeKeepTheirRatios)
{
    TempDir dir;
    auto write = [&](const std::string& name, double unit) {
        std::string scaled = "NRRD0004\ntype: double\ndimension: 3\nsizes: 3 2 3\nencoding: ascii\n\n";
        char value[32];
        for (int i = 0; i < 18; ++i) {
            std::snprintf(value, sizeof value, "%.17g ", (i + 1) * unit);
            scaled += value;
        }
        writeBytes(dir.file(name), std::vector<unsigned char>(scaled.begin(), scaled.end()));
    };
    write("levels.nrrd", 1.0);
    write("huge.nrrd", 1e300);
    write("tiny.nrrd", 1e-300);
    DatGrid levels;
    std::string report, error;
    ASSERT_TRUE(readScanAsGrid(dir.file("levels.nrrd"), ScanImportOptions(), levels, report, error)) << error;
    for (const char* name : {"huge.nrrd", "tiny.nrrd"}) {
        SCOPED_TRACE(name);
        DatGrid grid;
        report.clear();
        ASSERT_TRUE(readScanAsGrid(dir.file(name), ScanImportOptions(), grid, report, error)) << error;
        EXPECT_EQ(grid.samples, levels.samples);
        EXPECT_NE(report.find("kept in units of 2^"), std::string::npos) << report;
    }
}
