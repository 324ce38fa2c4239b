/*
 * Stores the figures worked out from a scan (two histograms, the range and flatness of its bricks,
 * a reduced copy) in a cache file and reads them back. The file is the magic, a FixedHeader, the
 * source path and then the arrays in the order of sectionsOf, which reader and writer share.
 * readScanSummary checks the version, the source's identity, the sizes, the file length, the
 * checksum and the plausibility of the figures, in that order, and gives the reason in why when it
 * refuses. writeScanSummary computes the checksum first and then writes the file atomically.
 */
#include "volume/ScanSummary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicWrite.h"
#include "base/PathNames.h"
#include "base/ThreadPool.h"

namespace {

const char magic[8] = {'L', 'M', 'S', 'U', 'M', 'M', 'R', 'Y'};
// Raised whenever what the file holds changes.
const uint32_t summaryVersion = 1;

// The fixed part of the header, after the magic and before the path.
struct FixedHeader {
    // The struct is written and read as its raw bytes: 72 of them, with no padding in this order.
    // Reordering, adding or resizing a field changes the file and needs a higher summaryVersion.
    uint32_t version = 0;
    uint32_t pathBytes = 0;
    uint64_t sourceSize = 0;
    int64_t sourceModified = 0;
    int32_t width = 0, height = 0, depth = 0;
    int32_t bricksX = 0, bricksY = 0, bricksZ = 0;
    int32_t factor = 0, reducedWidth = 0, reducedHeight = 0, reducedDepth = 0;
    // Covers the sections alone; the version, source, path and sizes are checked by value when
    // read.
    uint64_t checksum = 0;
};

// The arrays after the header, in file order.
struct Section {
    // Points into the summary's own arrays, so a list of sections is good just until one of them
    // is resized.
    void* data;
    size_t bytes;
};

// Writing, reading and checksumming all follow this order. flat has one byte per brick, and the
// reduced samples are an empty section where there is no reduced copy.
std::vector<Section> sectionsOf(ScanSummary& s)
{
    return {{s.intensityCounts, sizeof s.intensityCounts},
            {s.gradientCounts, sizeof s.gradientCounts},
            {s.bricks.minimum.data(), s.bricks.minimum.size() * sizeof(float)},
            {s.bricks.maximum.data(), s.bricks.maximum.size() * sizeof(float)},
            {s.bricks.flat.data(), s.bricks.flat.size()},
            {s.reduced.samples.data(), s.reduced.samples.size() * sizeof(uint16_t)}};
}

// A hash of the sections, in blocks of 1 MiB hashed on every core and
// combined in order: the same figure at any thread count.
uint64_t checksumOf(const std::vector<Section>& sections)
{
    struct Block {
        const unsigned char* data;
        size_t bytes;
    };
    // Blocks start afresh at each section: one of 2.5 MiB gives blocks of 1, 1 and 0.5 MiB, and an
    // empty one gives none.
    std::vector<Block> blocks;
    const size_t blockBytes = size_t(1) << 20;
    for (const Section& section : sections)
        for (size_t at = 0; at < section.bytes; at += blockBytes)
            blocks.push_back({static_cast<const unsigned char*>(section.data) + at,
                              std::min(blockBytes, section.bytes - at)});
    std::vector<uint64_t> hashes(blocks.size());
    parallelFor(0, int64_t(blocks.size()), 1, [&](int64_t first, int64_t last) {
        for (int64_t b = first; b < last; ++b) {
            uint64_t h = 0x9e3779b97f4a7c15ull ^ blocks[size_t(b)].bytes;
            const unsigned char* p = blocks[size_t(b)].data;
            size_t i = 0;
            for (; i + 8 <= blocks[size_t(b)].bytes; i += 8) {
                uint64_t word;
                // Copied, because the block need not be aligned for a 64-bit read.
                std::memcpy(&word, p + i, 8);
                h = (h ^ word) * 0x100000001b3ull;
                // A multiplication carries changes towards the high bits; the shift brings them
                // back down.
                h ^= h >> 29;
            }
            for (; i < blocks[size_t(b)].bytes; ++i)
                h = (h ^ p[i]) * 0x100000001b3ull;
            hashes[size_t(b)] = h;
        }
    });
    uint64_t total = 0xcbf29ce484222325ull;
    for (uint64_t h : hashes)
        total = (total ^ h) * 0x100000001b3ull;
    return total;
}

FixedHeader headerOf(const SourceIdentity& source, const ScanSummary& s)
{
    FixedHeader h;
    h.version = summaryVersion;
    h.pathBytes = uint32_t(source.path.size());
    h.sourceSize = source.size;
    h.sourceModified = source.modifiedNanoseconds;
    h.width = s.width;
    h.height = s.height;
    h.depth = s.depth;
    h.bricksX = s.bricks.bricksX;
    h.bricksY = s.bricks.bricksY;
    h.bricksZ = s.bricks.bricksZ;
    h.factor = s.reduced.factor;
    h.reducedWidth = s.reduced.width;
    h.reducedHeight = s.reduced.height;
    h.reducedDepth = s.reduced.depth;
    return h;
}

bool readAll(int fd, void* data, size_t bytes)
{
    unsigned char* p = static_cast<unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t got = ::read(fd, p, std::min(bytes, size_t(1) << 30));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file, which counts as failure because bytes are still wanted. A
        // request for zero bytes succeeds without a read, as empty sections need.
        if (got <= 0)
            return false;
        p += got;
        bytes -= size_t(got);
    }
    return true;
}

} // namespace

bool readScanSummary(const std::string& path, const SourceIdentity& source, ScanSummary& summary, std::string& why)
{
    summary = ScanSummary();
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, which the file type
    // check below then refuses; O_NOFOLLOW makes a symbolic link at path fail to open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        why = errno == ENOENT ? "no cache file yet" : std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "damaged: not a regular file";
        return false;
    }
    char fileMagic[sizeof magic];
    FixedHeader h;
    if (!readAll(fd, fileMagic, sizeof fileMagic) || std::memcmp(fileMagic, magic, sizeof magic) != 0 ||
        !readAll(fd, &h, sizeof h)) {
        why = "damaged: no summary header";
        return false;
    }
    if (h.version != summaryVersion) {
        why = "made by another version of the program";
        return false;
    }
    // The length comes from the file, so it is limited to 65536 before the string is allocated.
    std::string sourcePath(h.pathBytes <= 65536 ? h.pathBytes : 0, '\0');
    if (h.pathBytes > 65536 || !readAll(fd, &sourcePath[0], sourcePath.size())) {
        why = "damaged: no source path";
        return false;
    }
    if (sourcePath != source.path || h.sourceSize != source.size || h.sourceModified != source.modifiedNanoseconds) {
        why = "made for another version of the scan (its size or modification time differ)";
        return false;
    }
    // The grid the header names must be the one its parts follow from.
    const BrickGrid sized = sizeBrickGrid(h.width, h.height, h.depth);
    // An out-of-range factor becomes 0 and is refused below before the divisions. The reduced
    // sizes round up: width 513 at factor 4 gives (513 + 3) / 4 = 129. Factor 1 means no reduced
    // copy, so its sizes must be 0.
    const int factor = h.factor >= 1 && h.factor <= 1024 ? h.factor : 0;
    if (h.width < 1 || h.height < 1 || h.depth < 1 || sized.bricksX != h.bricksX || sized.bricksY != h.bricksY ||
        sized.bricksZ != h.bricksZ || factor == 0 ||
        (factor > 1 && (h.reducedWidth != (h.width + factor - 1) / factor ||
                        h.reducedHeight != (h.height + factor - 1) / factor ||
                        h.reducedDepth != (h.depth + factor - 1) / factor)) ||
        (factor == 1 && (h.reducedWidth != 0 || h.reducedHeight != 0 || h.reducedDepth != 0))) {
        why = "damaged: its sizes do not fit together";
        return false;
    }
    const uint64_t bricks = uint64_t(h.bricksX) * uint64_t(h.bricksY) * uint64_t(h.bricksZ);
    const uint64_t reducedVoxels = uint64_t(h.reducedWidth) * uint64_t(h.reducedHeight) * uint64_t(h.reducedDepth);
    const uint64_t expected = sizeof magic + sizeof h + h.pathBytes + 2 * sizeof summary.intensityCounts +
                              bricks * (2 * sizeof(float) + 1) + reducedVoxels * sizeof(uint16_t);
    // The exact length is required before flat and the reduced samples are allocated, so their
    // sizes are backed by bytes in the file. Each brick accounts for 9 bytes: two floats and one
    // flag.
    if (uint64_t(info.st_size) != expected) {
        why = "damaged: " + std::to_string(uint64_t(info.st_size)) + " bytes long, " + std::to_string(expected) +
              " expected";
        return false;
    }
    summary.width = h.width;
    summary.height = h.height;
    summary.depth = h.depth;
    summary.bricks = sized;
    summary.bricks.flat.assign(size_t(bricks), 0);
    summary.reduced.factor = factor;
    if (factor > 1) {
        summary.reduced.width = h.reducedWidth;
        summary.reduced.height = h.reducedHeight;
        summary.reduced.depth = h.reducedDepth;
        summary.reduced.samples.assign(size_t(reducedVoxels), 0);
    }
    // Taken after the arrays have their sizes, because the list holds their addresses and lengths.
    const std::vector<Section> sections = sectionsOf(summary);
    for (const Section& section : sections)
        if (!readAll(fd, section.data, section.bytes)) {
            summary = ScanSummary();
            why = std::string("damaged: cannot read it: ") + (errno != 0 ? std::strerror(errno) : "too short");
            return false;
        }
    if (checksumOf(sections) != h.checksum) {
        summary = ScanSummary();
        why = "damaged: its checksum does not match";
        return false;
    }
    // What the load would never have made.
    int64_t intensityTotal = 0, gradientTotal = 0;
    bool sound = true;
    for (int bin = 0; bin < 128; ++bin) {
        sound = sound && summary.intensityCounts[bin] >= 0 && summary.gradientCounts[bin] >= 0;
        intensityTotal += summary.intensityCounts[bin];
        gradientTotal += summary.gradientCounts[bin];
    }
    // Each histogram must count every voxel once: 512 x 512 x 300 needs a total of 78643200. The
    // first factor is widened so that the product is 64-bit.
    const int64_t voxels = int64_t(h.width) * h.height * h.depth;
    sound = sound && intensityTotal == voxels && gradientTotal == voxels;
    // A NaN fails these comparisons, so it is refused along with values outside 0 .. 1; the loop
    // stops at the first bad brick.
    for (size_t b = 0; sound && b < summary.bricks.minimum.size(); ++b)
        sound = summary.bricks.minimum[b] >= 0.0f && summary.bricks.minimum[b] <= summary.bricks.maximum[b] &&
                summary.bricks.maximum[b] <= 1.0f && summary.bricks.flat[b] <= 1;
    for (size_t i = 0; sound && i < summary.reduced.samples.size(); ++i)
        sound = summary.reduced.samples[i] <= 4095;
    if (!sound) {
        summary = ScanSummary();
        why = "damaged: it holds figures no scan gives";
        return false;
    }
    return true;
}

bool writeScanSummary(const std::string& path, const SourceIdentity& source, const ScanSummary& summary,
                      std::string& error)
{
    if (!makeCacheFolder(folderOf(path), error))
        return false;
    FixedHeader h = headerOf(source, summary);
    // The sections only read here; sectionsOf takes them as writable.
    const std::vector<Section> sections = sectionsOf(const_cast<ScanSummary&>(summary));
    // Set before the write, as the lambda below puts h into the file ahead of the sections.
    h.checksum = checksumOf(sections);
    FileToWrite file(path, [&](int fd) {
        if (!writeAllBytes(fd, magic, sizeof magic) || !writeAllBytes(fd, &h, sizeof h) ||
            !writeAllBytes(fd, source.path.data(), source.path.size()))
            return false;
        for (const Section& section : sections)
            if (!writeAllBytes(fd, section.data, section.bytes))
                return false;
        return true;
    });
    WriteOptions options;
    // Matches O_NOFOLLOW in readScanSummary, which does not open a link at this path.
    options.followLinks = false;
    return writeFileAtomically(file, options, error);
}
