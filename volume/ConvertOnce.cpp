/*
 * Decides whether a NIfTI or NRRD scan has to go through a converted .dat file on disk, and makes
 * or reuses that file. convertScanOnce first rules out scans that cannot be streamed or that fit
 * in memory, then compares the record of an existing cache file with the identities, probes and
 * options of the present request. On a mismatch convertInto reads the samples in several passes
 * through SampleParts, because the value shift must be known before values are tallied, and the
 * window before they are rescaled. Failures travel as text, and an OutputFile keeps its first one
 * until a caller asks.
 */
#include "volume/ConvertOnce.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "base/AvailableMemory.h"
#include "base/CacheFolder.h"
#include "volume/ConvertedScanFile.h"
#include "volume/CubicResample.h"
#include "volume/LoadBudget.h"
#include "volume/NiftiReader.h"
#include "volume/NrrdReader.h"
#include "volume/ReportLine.h"
#include "volume/SampleStore.h"
#include "volume/SampleStream.h"
#include "volume/ScanImport.h"
#include "volume/ScanWindow.h"

namespace {

// Samples converted at a time: buffers of at most 8 bytes, a float and a
// 16-bit sample each, about 56 MB in all.
const size_t defaultPartSamples = size_t(1) << 22;
// Read anew for each buffer and each part, so it must stay the same while a conversion runs: the
// float and 16-bit buffers are sized from it once, and SampleParts::next hands out up to this many
// samples.
size_t partSamples = defaultPartSamples;

// A file written in order; the first failure is kept, naming the file.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : name(path)
    {
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor < 0)
            problem = std::strerror(errno);
    }
    ~OutputFile()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    bool write(const void* bytes, size_t count)
    {
        const char* at = static_cast<const char*>(bytes);
        // A kept problem turns later calls into no-ops, so a caller may issue several writes and
        // check ok() or finish() once at the end. A write may also take fewer bytes than asked,
        // hence the loop over the rest.
        while (problem.empty() && count > 0) {
            const ssize_t written = ::write(descriptor, at, count);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A return of 0 sets no errno, so it gets its own text; without this case the loop
                // would spin with count unchanged.
                problem = written < 0 ? std::strerror(errno) : "nothing written";
                break;
            }
            at += written;
            count -= size_t(written);
        }
        return problem.empty();
    }
    // Flushed to the disk and closed: a file renamed into place is whole.
    bool finish()
    {
        // Skipped after an earlier failure, which also covers a file that never opened and has no
        // descriptor to flush.
        if (problem.empty() && ::fsync(descriptor) != 0)
            problem = std::strerror(errno);
        if (descriptor >= 0 && ::close(descriptor) != 0 && problem.empty())
            problem = std::strerror(errno);
        // Keeps the destructor from closing the same number again, which by then could belong to
        // another file.
        descriptor = -1;
        return problem.empty();
    }
    std::string error(const std::string& what) const { return name + ": cannot write " + what + ": " + problem; }
    bool ok() const { return problem.empty(); }

private:
    std::string name;
    int descriptor = -1;
    std::string problem;
};

// Removes the temporary files it names when it goes.
struct TemporaryFiles {
    std::vector<std::string> paths;
    ~TemporaryFiles()
    {
        for (const std::string& path : paths)
            ::unlink(path.c_str());
    }
};

// Reverses each sample in place: with sampleBytes 2, the bytes 12 34 56 78 become 34 12 78 56.
// With sampleBytes 1 nothing changes.
void swapSampleBytes(unsigned char* bytes, size_t count, int sampleBytes)
{
    for (size_t i = 0; i < count; ++i)
        std::reverse(bytes + i * size_t(sampleBytes), bytes + (i + 1) * size_t(sampleBytes));
}

double largestOf(const StreamedScan& scan, const unsigned char* samples, size_t count)
{
    if (scan.format == StreamedFormat::nifti)
        return niftiLargestMagnitude(scan.type, samples, count, scan.scaled, scan.slope, scan.intercept);
    return nrrdLargestMagnitude(scan.type, samples, count);
}

// The shift has to be the one derived from the whole scan's largest magnitude, and the same in
// every pass, or the window chosen from the tally would not match the values rescaled later.
void valuesOf(const StreamedScan& scan, const unsigned char* samples, size_t count, int shift, float* values)
{
    if (scan.format == StreamedFormat::nifti)
        convertNiftiSamples(scan.type, samples, count, scan.scaled, scan.slope, scan.intercept, values, shift);
    else
        convertNrrdSamples(scan.type, samples, count, shift, values);
}

// The host-order samples of scan read part by part: from the scan's own
// file, or from the copy decoded before.
class SampleParts {
public:
    // Keeps a reference to scan, which must outlive this object, but its own copy of the path. An
    // empty path means that the scan's own file is read.
    SampleParts(const StreamedScan& scan, const std::string& decodedCopy) : scan(scan), decodedCopy(decodedCopy) {}
    bool open(std::string& error)
    {
        remaining = scan.sampleCount;
        if (!decodedCopy.empty())
            return stream.open(decodedCopy, 0, SampleEncoding::raw, 0, error);
        return stream.open(scan.dataFile, scan.dataOffset, scan.encoding, scan.decodedSkip, error,
                           scan.format == StreamedFormat::nifti);
    }
    // The next part (count 0 at the end).
    bool next(std::vector<unsigned char>& bytes, size_t& count, std::string& error)
    {
        // With parts of 4 Mi samples, a scan of 10 Mi comes as 4, 4 and 2 Mi, then as count 0. The
        // buffer keeps its full size throughout, so only the first count samples in it belong to
        // the part.
        count = size_t(std::min<uint64_t>(remaining, partSamples));
        bytes.resize(partSamples * size_t(scan.sampleBytes));
        // The end is a success with count 0, while a read failure returns false; the loops that
        // call this tell the two apart by the error text.
        if (count == 0)
            return true;
        if (!stream.read(bytes.data(), count * size_t(scan.sampleBytes), error))
            return false;
        // The decoded copy was written after this swap, so its samples are in host order already
        // and a second swap would undo it.
        if (decodedCopy.empty() && scan.swapBytes)
            swapSampleBytes(bytes.data(), count, scan.sampleBytes);
        remaining -= count;
        return true;
    }

private:
    const StreamedScan& scan;
    std::string decodedCopy;
    SampleStream stream;
    uint64_t remaining = 0;
};

// Removes what a conversion into file that ended without cleaning up (its
// program ended or was killed) left: "<file>.part-<process id>" and the
// temporary files beside it, of processes that no longer run.
void removeLeftovers(const std::string& folder, const std::string& file)
{
    // Relies on file being folder, one separator and a name, as the cut drops folder.size() + 1
    // characters.
    const std::string prefix = file.substr(folder.size() + 1) + ".part-";
    DIR* entries = ::opendir(folder.c_str());
    if (!entries)
        return;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const long process = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        // Signal 0 delivers nothing and only tests whether the process exists. Any error but
        // ESRCH, such as EPERM for another user's process, means it may still be running, so its
        // files stay.
        if (process > 0 && ::kill(pid_t(process), 0) != 0 && errno == ESRCH)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(entries);
}

// False sends the caller back to the import in memory. The reason is dropped, since that import
// reads the file again and can report for itself.
bool describe(const std::string& path, const ScanImportOptions& options, StreamedScan& scan)
{
    const ScanFormat* format = findScanFormat(path, options);
    if (!format || options.raw)
        return false;
    std::string ignored;
    const std::string name = format->name;
    if (name == "NIfTI")
        return describeNiftiStream(path, scan, ignored);
    if (name == "NRRD")
        return describeNrrdStream(path, scan, ignored);
    return false;
}

// Converts scan into the .dat file at target (written whole, record
// included); the temporary files go beside it.
bool convertInto(const std::string& path, const ScanImportOptions& options, const StreamedScan& scan,
                 const std::string& target, ConvertedScanRecord& record, std::string& error)
{
    error.clear();
    // Declared ahead of the streams and files below, so it is destroyed after them and removes the
    // paths on each way out, early returns included. Paths are added before their files are
    // created; unlinking one that does not exist does no harm.
    TemporaryFiles temporary;
    const std::string stem = target;
    std::vector<unsigned char> bytes;
    size_t count = 0;

    // Pass 1: the largest magnitude (the value shift), and a compressed
    // scan decoded into a copy of its samples in host order.
    std::string decodedCopy;
    double largest = 0.0;
    {
        SampleParts parts(scan, std::string());
        if (!parts.open(error))
            return false;
        std::unique_ptr<OutputFile> copy;
        // A raw scan can simply be read again from its own file, so only an encoded one pays for
        // the extra disk space.
        if (scan.encoding != SampleEncoding::raw) {
            decodedCopy = stem + ".decoded";
            temporary.paths.push_back(decodedCopy);
            copy.reset(new OutputFile(decodedCopy));
            if (!copy->ok()) {
                error = copy->error("the decoded samples");
                return false;
            }
        }
        while (true) {
            if (!parts.next(bytes, count, error))
                return false;
            if (count == 0)
                break;
            largest = std::max(largest, largestOf(scan, bytes.data(), count));
            if (copy && !copy->write(bytes.data(), count * size_t(scan.sampleBytes))) {
                error = copy->error("the decoded samples");
                return false;
            }
        }
        // Must come before pass 2 opens the copy by name, so that a late write error is caught
        // here and not read as data.
        if (copy && !copy->finish()) {
            error = copy->error("the decoded samples");
            return false;
        }
    }
    // Only now has the whole scan been seen. A shift taken from a first part could be too small
    // for a larger sample further on.
    const int shift = floatRangeShift(largest);
    ScanInfo info;
    info.format = scan.format == StreamedFormat::nifti ? "NIfTI" : "NRRD";
    info.typeName = scan.typeName;
    info.encoding = scan.encodingName;
    info.volumeCount = scan.volumeCount;
    info.scaled = scan.scaled;
    info.slope = scan.slope;
    info.intercept = scan.intercept;
    std::string report;
    addScanReadLines(path, scan.shape, info, shift, report);

    // Pass 2: the value range and the Hounsfield evidence, in order.
    std::vector<float> values(partSamples);
    ValueTally tally;
    {
        SampleParts parts(scan, decodedCopy);
        if (!parts.open(error))
            return false;
        // next() returning false ends the loop just as the end of the samples does, so the error
        // text, cleared at the start of the conversion, decides below which of the two it was.
        while (parts.next(bytes, count, error) && count > 0) {
            valuesOf(scan, bytes.data(), count, shift, values.data());
            tallyValues(values.data(), int64_t(count), tally);
        }
        if (!error.empty())
            return false;
    }
    const WindowRequest request = windowRequestOf(options);
    ValueWindow window;
    // A copy, because choosing the window may change it; the result goes into the record, while
    // scan stays as described.
    ScanMeta meta = scan.shape.meta;
    if (!chooseScanWindow(path, evidenceOf(tally), ScanUnits::FromValues, request, window, meta, report, error))
        return false;
    const CubicPlan plan = planScanCubicGrid(options, scan.shape, report);

    // Pass 3: the 12-bit samples of the stored grid, into the target or,
    // to be resampled, a file of their own.
    OutputFile out(target);
    if (!out.ok()) {
        error = out.error("the converted scan");
        return false;
    }
    const int width = plan.needed ? plan.width : scan.shape.width;
    const int height = plan.needed ? plan.height : scan.shape.height;
    const int depth = plan.needed ? plan.depth : scan.shape.depth;
    // Two bytes per side, the low one first: a width of 300 (0x012c) is stored as 2c 01.
    // readConvertedScanFile reads the sides back in this order to find where the samples end.
    const unsigned char header[datHeaderBytes] = {
        (unsigned char)(width & 0xff),  (unsigned char)(width >> 8),  (unsigned char)(height & 0xff),
        (unsigned char)(height >> 8), (unsigned char)(depth & 0xff), (unsigned char)(depth >> 8)};
    out.write(header, sizeof header);
    std::vector<uint16_t> samples(partSamples);
    {
        std::unique_ptr<OutputFile> storedFile;
        if (plan.needed) {
            temporary.paths.push_back(stem + ".stored");
            storedFile.reset(new OutputFile(stem + ".stored"));
        }
        // Without resampling this is the target itself, so the samples follow the header directly.
        // Otherwise the target holds just its header until pass 4 adds the resampled rows.
        OutputFile& stored = storedFile ? *storedFile : out;
        SampleParts parts(scan, decodedCopy);
        if (!parts.open(error))
            return false;
        // Testing the output first stops the reading as soon as a write has failed, for instance
        // on a full disk.
        while (stored.ok() && parts.next(bytes, count, error) && count > 0) {
            valuesOf(scan, bytes.data(), count, shift, values.data());
            rescaleValues(values.data(), int64_t(count), window, samples.data());
            stored.write(samples.data(), count * sizeof(uint16_t));
        }
        if (!error.empty())
            return false;
        // Finished before pass 4 maps it, as the mapping needs every sample to be in the file.
        if (storedFile && !storedFile->finish()) {
            error = storedFile->error("the stored grid");
            return false;
        }
        if (!out.ok()) {
            error = out.error("the converted scan");
            return false;
        }
    }

    // Pass 4: the cubic grid, row by row from the stored one mapped.
    if (plan.needed) {
        SampleStore stored;
        if (!stored.mapFile(stem + ".stored", 0, size_t(scan.sampleCount), error))
            return false;
        const int64_t rows = int64_t(plan.height) * plan.depth;
        // Whole rows only: 4194304 samples at a width of 600 give 6990 rows at once. The lower
        // bound of 1 keeps the loop moving when a row is longer than a part, and the buffer is
        // then resized to that row.
        const int64_t rowsAtOnce = std::max<int64_t>(1, int64_t(partSamples) / plan.width);
        samples.resize(size_t(rowsAtOnce) * size_t(plan.width));
        for (int64_t row = 0; row < rows && out.ok(); row += rowsAtOnce) {
            const int64_t end = std::min(rows, row + rowsAtOnce);
            resampleCubicRows(stored.data(), scan.shape.width, scan.shape.height, scan.shape.depth, scan.shape.spacing,
                              plan, row, end, samples.data());
            out.write(samples.data(), size_t(end - row) * size_t(plan.width) * sizeof(uint16_t));
        }
        reportCubicResample(scan.shape.width, scan.shape.height, scan.shape.depth, scan.shape.spacing, plan, report);
    }
    record.width = width;
    record.height = height;
    record.depth = depth;
    record.meta = meta;
    record.report = report;
    const std::string recordBytes = convertedScanRecordBytes(record);
    // The record goes straight after the last sample, where the reader looks for it from the
    // header's sizes. Its identities, probes and key were set by the caller before the conversion.
    out.write(recordBytes.data(), recordBytes.size());
    if (!out.finish()) {
        error = out.error("the converted scan");
        return false;
    }
    return true;
}

} // namespace

void setConversionPartSamples(size_t samples)
{
    partSamples = samples == 0 ? defaultPartSamples : samples;
}

ConvertOnceResult convertScanOnce(const std::string& path, const ScanImportOptions& options,
                                  ConvertedScan& converted, std::string& error)
{
    converted = ConvertedScan();
    StreamedScan scan;
    if (!describe(path, options, scan))
        return ConvertOnceResult::notNeeded;
    LoadPlan plan;
    plan.keepGrid = options.keepGrid;
    plan.preparedBytesPerVoxel = options.preparedBytesPerVoxel;
    plan.preparedBytes = options.preparedBytes;
    uint64_t available = 0;
    // Also fills in available, which the next check overwrites and the error message then quotes.
    if (fitsInMemoryBudget(loadPeakBytes(scan.footprint, plan), available))
        return ConvertOnceResult::notNeeded;
    // Mapped from the converted file, the samples cost nothing; the rest
    // must fit.
    std::string ignored;
    // Planned here just for the final voxel count. Its report lines are dropped because
    // convertInto plans again and adds them to the real report.
    const CubicPlan cubic = planScanCubicGrid(options, scan.shape, ignored);
    const uint64_t finalVoxels = uint64_t(cubic.width) * uint64_t(cubic.height) * uint64_t(cubic.depth);
    const uint64_t mapped = options.mappedBytes ? options.mappedBytes(finalVoxels) : 0;
    if (!fitsInMemoryBudget(mapped, available)) {
        // The need is rounded up and the memory available down, so that a need of 100.5 MB against
        // 100.2 MB reads as 101 and 100, not as two equal numbers.
        const uint64_t mb = 1024 * 1024;
        error = path + ": loading " + std::to_string(scan.shape.width) + " x " + std::to_string(scan.shape.height) +
                " x " + std::to_string(scan.shape.depth) + " voxels needs about " + std::to_string((mapped + mb - 1) / mb) +
                " MB of memory even with its samples converted once into the cache folder and mapped from there, more "
                "than the " + std::to_string(available / mb) + " MB available";
        return ConvertOnceResult::failed;
    }
    if (options.windowGiven && !(std::isfinite(options.window.low) && std::isfinite(options.window.high) &&
                                 options.window.high > options.window.low)) {
        error = path + ": the value window needs two finite numbers with HIGH above LOW";
        return ConvertOnceResult::failed;
    }

    // Taken before any sample is read: if the scan's size, time or probed bytes change during the
    // conversion, the record no longer matches on the next load and the file is made again.
    ConvertedScanRecord wanted;
    if (!sourceIdentityOf(path, wanted.source, error) || !sourceIdentityOf(scan.dataFile, wanted.data, error) ||
        !fileProbe(path, wanted.sourceProbe, error) || !fileProbe(scan.dataFile, wanted.dataProbe, error))
        return ConvertOnceResult::failed;
    wanted.key.keepGrid = options.keepGrid;
    wanted.key.windowGiven = options.windowGiven;
    // Zeroed when no window is given, because the key compares these bit by bit and unused values
    // left in the options would otherwise force a new conversion.
    wanted.key.windowLow = options.windowGiven ? options.window.low : 0.0;
    wanted.key.windowHigh = options.windowGiven ? options.window.high : 0.0;
    wanted.key.windowDataRange = options.windowDataRange;
    const std::string folder = cacheFolder();
    std::string problem;
    if (!makeCacheFolder(folder, problem)) {
        error = path + ": too large to read in memory, and it cannot be converted into the cache folder: " + problem;
        return ConvertOnceResult::failed;
    }
    // The import options are not part of the name, so converting the same scan with other options
    // replaces the file instead of adding a second one.
    converted.file = cacheFilePath(folder, wanted.source, "converted.dat");

    ConvertedScanRecord found;
    // Tested separately so that a first conversion leaves remade empty, while an unreadable file
    // gives its reason.
    if (::access(converted.file.c_str(), F_OK) == 0) {
        if (!readConvertedScanFile(converted.file, found, problem))
            converted.remade = problem;
        else if (found.source != wanted.source || found.data != wanted.data || found.sourceProbe != wanted.sourceProbe ||
                 found.dataProbe != wanted.dataProbe)
            converted.remade = "the scan changed since it was made";
        else if (!(found.key == wanted.key))
            converted.remade = "it was made with other import options";
        else {
            converted.reused = true;
            converted.meta = found.meta;
            converted.report = found.report;
            return ConvertOnceResult::converted;
        }
    }
    removeLeftovers(folder, converted.file);
    // The process id keeps two programs converting the same scan out of each other's file, and
    // lets removeLeftovers tell whose it is. Being in the same folder as the final file, it can be
    // renamed without copying.
    const std::string temporary = converted.file + ".part-" + std::to_string(::getpid());
    if (!convertInto(path, options, scan, temporary, wanted, error)) {
        ::unlink(temporary.c_str());
        return ConvertOnceResult::failed;
    }
    // Replaces an older file in one step, so another program opening this path finds either the
    // old file or the complete new one.
    if (std::rename(temporary.c_str(), converted.file.c_str()) != 0) {
        error = converted.file + ": cannot put the converted scan in place: " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return ConvertOnceResult::failed;
    }
    converted.meta = wanted.meta;
    converted.report = wanted.report;
    return ConvertOnceResult::converted;
}
