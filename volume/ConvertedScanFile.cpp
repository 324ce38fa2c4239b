/*
 * Writes and checks the record that follows the samples in a converted .dat file and ties them to
 * their source scan and import options. convertedScanRecordBytes lays out the fields between two
 * marks with a length and a checksum, and parseConvertedScanRecord takes them back in the same
 * order through Reader, so the two must change together. readConvertedScanFile finds the record
 * from the .dat header and reads nothing of the samples, while fileProbe supplies a checksum that
 * shows whether a source file changed.
 */
#include "volume/ConvertedScanFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/RegularFile.h"
#include "volume/DatFile.h"

namespace {

// Stands at both ends of a record, so a file cut short or followed by other bytes fails before its
// fields are looked at.
const char recordMark[8] = {'L', 'M', 'R', 'C', 'O', 'N', 'V', '1'};
// A record holds a few paths and the report lines: never near this.
const uint64_t largestRecordBytes = uint64_t(1) << 20;
// The record's tail: its length, its checksum, the mark.
const size_t tailBytes = 8 + 8 + sizeof recordMark;

// Passing an earlier result as hash continues it over further bytes; fileProbe uses this to chain
// the file's size and contents.
uint64_t checksumOf(const unsigned char* bytes, size_t size, uint64_t hash = 14695981039346656037ull)
{
    // 64-bit FNV-1a: damage shows, no adversary to resist.
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Writes the low byte first whatever the machine's byte order, as Reader::number expects: 300 in 4
// bytes is 2c 01 00 00.
void putNumber(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

// Stores the bit pattern, not a decimal text, so the value comes back exactly, as the bitwise
// comparison of keys requires.
void putReal(std::string& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putNumber(out, bits, 8);
}

void putText(std::string& out, const std::string& text)
{
    putNumber(out, text.size(), 4);
    out += text;
}

void putIdentity(std::string& out, const SourceIdentity& identity)
{
    putText(out, identity.path);
    putNumber(out, identity.size, 8);
    putNumber(out, uint64_t(identity.modifiedNanoseconds), 8);
}

// Reads fields in order from a byte range; once a read runs past the end
// every later one fails too.
struct Reader {
    // The unread bytes are [at, end); at moves only after a read that fits.
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;

    // Returns 0 after a failure, so a caller can read a whole run of fields and test ok once at
    // the end.
    uint64_t number(int bytes)
    {
        if (!ok || end - at < bytes) {
            ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t(at[i]) << (8 * i);
        at += bytes;
        return value;
    }
    double real()
    {
        const uint64_t bits = number(8);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool flag()
    {
        const uint64_t value = number(1);
        // A byte other than 0 or 1 marks the record as damaged instead of passing for true.
        ok = ok && value <= 1;
        return value == 1;
    }
    std::string text()
    {
        const uint64_t length = number(4);
        // The length comes from the file, so it is held against the bytes left before a string of
        // that size is made.
        if (!ok || uint64_t(end - at) < length) {
            ok = false;
            return std::string();
        }
        std::string value(reinterpret_cast<const char*>(at), size_t(length));
        at += length;
        return value;
    }
    SourceIdentity identity()
    {
        SourceIdentity value;
        value.path = text();
        value.size = number(8);
        value.modifiedNanoseconds = int64_t(number(8));
        return value;
    }
};

// Compares bits: a NaN equals the same NaN, which == would deny and so remake the file on each
// load, while 0.0 and -0.0 count as different.
bool sameReal(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

bool ConversionKey::operator==(const ConversionKey& other) const
{
    return keepGrid == other.keepGrid && windowGiven == other.windowGiven && sameReal(windowLow, other.windowLow) &&
           sameReal(windowHigh, other.windowHigh) && windowDataRange == other.windowDataRange;
}

bool fileProbe(const std::string& path, uint64_t& probe, std::string& error)
{
    probe = 0;
    uint64_t size = 0;
    std::FILE* file = openRegularFile(path, size, error);
    if (!file)
        return false;
    const uint64_t part = uint64_t(1) << 20;
    // Holds the first MiB and up to one MiB from the end, without overlap. A file of 5 MiB gives
    // the ranges 0 to 1 and 4 to 5 MiB; one of 1.5 MiB is read whole, as 1 MiB and then the
    // remaining 0.5 MiB.
    std::vector<unsigned char> bytes(size_t(std::min(size, 2 * part)));
    const size_t head = size_t(std::min(size, part));
    bool ok = std::fread(bytes.data(), 1, head, file) == head;
    if (ok && bytes.size() > head)
        ok = ::fseeko(file, off_t(size - (bytes.size() - head)), SEEK_SET) == 0 &&
             std::fread(bytes.data() + head, 1, bytes.size() - head, file) == bytes.size() - head;
    std::fclose(file);
    if (!ok) {
        error = path + ": cannot read it";
        return false;
    }
    // The size is hashed first, so files of different length but with the same first and last MiB
    // still differ.
    probe = checksumOf(bytes.data(), bytes.size(), checksumOf(reinterpret_cast<const unsigned char*>(&size), sizeof size));
    return true;
}

std::string convertedScanRecordBytes(const ConvertedScanRecord& record)
{
    std::string out(recordMark, sizeof recordMark);
    putNumber(out, uint64_t(record.width), 4);
    putNumber(out, uint64_t(record.height), 4);
    putNumber(out, uint64_t(record.depth), 4);
    putIdentity(out, record.source);
    putIdentity(out, record.data);
    putNumber(out, record.sourceProbe, 8);
    putNumber(out, record.dataProbe, 8);
    const ConversionKey& key = record.key;
    putNumber(out, key.keepGrid, 1);
    putNumber(out, key.windowGiven, 1);
    putReal(out, key.windowLow);
    putReal(out, key.windowHigh);
    putNumber(out, key.windowDataRange, 1);
    const ScanMeta& meta = record.meta;
    putNumber(out, meta.oriented, 1);
    for (const auto& axis : meta.axes)
        for (double component : axis)
            putReal(out, component);
    putNumber(out, meta.windowKnown, 1);
    putReal(out, meta.windowLow);
    putReal(out, meta.windowHigh);
    putNumber(out, meta.hounsfield, 1);
    putText(out, record.report);
    // Counts the whole record, tail included. It is appended before the checksum is taken, so the
    // checksum covers the length too.
    const uint64_t total = out.size() + tailBytes;
    putNumber(out, total, 8);
    putNumber(out, checksumOf(reinterpret_cast<const unsigned char*>(out.data()), out.size()), 8);
    out.append(recordMark, sizeof recordMark);
    return out;
}

bool parseConvertedScanRecord(const unsigned char* bytes, size_t size, ConvertedScanRecord& record,
                              std::string& problem)
{
    record = ConvertedScanRecord();
    // The size test must come first: it makes room for the leading mark and the tail, so the
    // subtractions from size here and below cannot wrap.
    if (size < sizeof recordMark + tailBytes || std::memcmp(bytes, recordMark, sizeof recordMark) != 0 ||
        std::memcmp(bytes + size - sizeof recordMark, recordMark, sizeof recordMark) != 0) {
        problem = "its record is missing or damaged (no marks where they belong)";
        return false;
    }
    Reader tail{bytes + size - tailBytes, bytes + size};
    const uint64_t total = tail.number(8);
    const uint64_t checksum = tail.number(8);
    // The checksum covers everything up to and including the 8 length bytes, hence the + 8, and
    // leaves out itself and the closing mark.
    if (total != size || checksum != checksumOf(bytes, size - tailBytes + 8)) {
        problem = "its record is damaged (length or checksum)";
        return false;
    }
    Reader in{bytes + sizeof recordMark, bytes + size - tailBytes};
    record.width = int(in.number(4));
    record.height = int(in.number(4));
    record.depth = int(in.number(4));
    record.source = in.identity();
    record.data = in.identity();
    record.sourceProbe = in.number(8);
    record.dataProbe = in.number(8);
    ConversionKey& key = record.key;
    key.keepGrid = in.flag();
    key.windowGiven = in.flag();
    key.windowLow = in.real();
    key.windowHigh = in.real();
    key.windowDataRange = in.flag();
    ScanMeta& meta = record.meta;
    meta.oriented = in.flag();
    for (auto& axis : meta.axes)
        for (double& component : axis)
            component = in.real();
    meta.windowKnown = in.flag();
    meta.windowLow = in.real();
    meta.windowHigh = in.real();
    meta.hounsfield = in.flag();
    record.report = in.text();
    // Bytes left over count as damage just as missing ones do, so a record with a different set of
    // fields is refused even when its checksum is right.
    if (!in.ok || in.at != in.end) {
        problem = "its record is damaged (fields do not fit)";
        record = ConvertedScanRecord();
        return false;
    }
    return true;
}

bool readConvertedScanFile(const std::string& path, ConvertedScanRecord& record, std::string& problem)
{
    record = ConvertedScanRecord();
    uint64_t fileBytes = 0;
    std::FILE* file = openRegularFile(path, fileBytes, problem);
    if (!file)
        return false;
    unsigned char header[datHeaderBytes];
    bool ok = std::fread(header, 1, sizeof header, file) == sizeof header;
    const uint64_t width = header[0] | unsigned(header[1]) << 8;
    const uint64_t height = header[2] | unsigned(header[3]) << 8;
    const uint64_t depth = header[4] | unsigned(header[5]) << 8;
    // Computed in 64 bits, where even three sides of 65535 fit. A grid of 512 x 512 x 300 puts the
    // record 157286400 bytes after the header.
    const uint64_t samplesEnd = datHeaderBytes + width * height * depth * sizeof(uint16_t);
    // The lower bound is tested before the subtraction, which therefore cannot wrap; the upper
    // bound limits the buffer allocated below to 1 MiB, however long the file is.
    if (!ok || width == 0 || height == 0 || depth == 0 || fileBytes < samplesEnd + sizeof recordMark + tailBytes ||
        fileBytes - samplesEnd > largestRecordBytes) {
        std::fclose(file);
        problem = "is " + std::to_string(fileBytes) + " bytes long, not a .dat header, its samples and a record";
        return false;
    }
    std::vector<unsigned char> bytes(size_t(fileBytes - samplesEnd));
    ok = ::fseeko(file, off_t(samplesEnd), SEEK_SET) == 0 && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!ok) {
        problem = "cannot read its record";
        return false;
    }
    if (!parseConvertedScanRecord(bytes.data(), bytes.size(), record, problem))
        return false;
    // The header lies outside the record's checksum, so this catches one whose sides were altered
    // in a way that keeps their product, such as width and height exchanged.
    if (uint64_t(record.width) != width || uint64_t(record.height) != height || uint64_t(record.depth) != depth) {
        problem = "its record's grid is not that of its header";
        record = ConvertedScanRecord();
        return false;
    }
    return true;
}
