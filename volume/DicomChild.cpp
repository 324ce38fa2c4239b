/*
 * Runs a series reader in a forked process and carries its outcome back over a pipe. The parent
 * makes the pipe, forks, closes its copy of the write end and then takes messages until a series,
 * an error or the end of the stream arrives; after that it waits for the child and judges the exit
 * status. The child sets its limits, runs the reader and writes one outcome, with file names sent
 * ahead of it. writeSeries and readSeries must agree on the order and size of the fields, since
 * nothing in the stream names them.
 */
#include "volume/DicomChild.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/AtomicWrite.h"
#include "base/AvailableMemory.h"
#include "volume/DatFile.h"

namespace {

// In the child, the pipe that tells the parent; -1 elsewhere.
thread_local int childReport = -1;

// Messages from the child: a letter, the length of what follows (8 bytes),
// then that many bytes. 'F': the file the library starts on; 'E': the
// reader's error; 'V': the series read (see writeSeries).
void reportToParent(char kind, const std::string& text)
{
    if (childReport < 0)
        return;
    // Sent as raw bytes in the host's order; both ends are the same program on the same machine,
    // so no conversion is needed.
    uint64_t length = text.size();
    writeAllBytes(childReport, &kind, 1);
    writeAllBytes(childReport, &length, sizeof length);
    writeAllBytes(childReport, text.data(), text.size());
}

#if defined(__SANITIZE_ADDRESS__)
const bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool addressSanitizer = true;
#else
const bool addressSanitizer = false;
#endif
#else
const bool addressSanitizer = false;
#endif

// The address space the process uses now, from /proc/self/statm.
uint64_t addressSpaceInUse()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (file) {
        // An unreadable count leaves 0 pages, so the limit in readInChild becomes the available
        // memory alone.
        if (std::fscanf(file, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(file);
    }
    return uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
}

// What the child hands back: everything the series reader fills. A field added
// to either struct (or to the ScanMeta inside the volume) must be carried
// here too; the sizes below make the build say so.
static_assert(sizeof(ScalarVolume) == 184 && sizeof(ScanMeta) == 112 && sizeof(DicomInfo) == 88,
              "ScalarVolume or DicomInfo changed: carry the new fields in writeSeries and readSeries");

void appendBytes(std::string& out, const void* bytes, size_t size)
{
    out.append(static_cast<const char*>(bytes), size);
}

// Length first, then the bytes, as readText expects; a text of 5 bytes takes 13.
void appendText(std::string& out, const std::string& text)
{
    uint64_t length = text.size();
    appendBytes(out, &length, sizeof length);
    out += text;
}

void writeSeries(int fd, const ScalarVolume& volume, const DicomInfo& info)
{
    std::string header;
    int32_t sizes[3] = {volume.width, volume.height, volume.depth};
    appendBytes(header, sizes, sizeof sizes);
    appendBytes(header, volume.spacing, sizeof volume.spacing);
    // One byte per flag, taken back by position in readSeries.
    char flags[2] = {char(volume.spacingKnown), char(info.scaled)};
    appendBytes(header, flags, sizeof flags);
    double rescale[2] = {info.slope, info.intercept};
    appendBytes(header, rescale, sizeof rescale);
    const ScanMeta& meta = volume.meta;
    char metaFlags[3] = {char(meta.oriented), char(meta.windowKnown), char(meta.hounsfield)};
    appendBytes(header, metaFlags, sizeof metaFlags);
    appendBytes(header, meta.axes, sizeof meta.axes);
    double window[2] = {meta.windowLow, meta.windowHigh};
    appendBytes(header, window, sizeof window);
    appendText(header, info.typeName);
    appendText(header, info.note);
    const char kind = 'V';
    // The voxels carry no count of their own: readSeries derives it from the three sizes and
    // compares it with what is left of this length.
    uint64_t length = header.size() + volume.values.size() * sizeof(float);
    writeAllBytes(fd, &kind, 1);
    writeAllBytes(fd, &length, sizeof length);
    writeAllBytes(fd, header.data(), header.size());
    writeAllBytes(fd, volume.values.data(), volume.values.size() * sizeof(float));
}

// Collects exactly size bytes, however the pipe splits them. False on a read error or when the
// stream ends early; a size of 0 succeeds without reading.
bool readAll(int fd, void* bytes, uint64_t size)
{
    char* data = static_cast<char*>(bytes);
    uint64_t done = 0;
    while (done < size) {
        ssize_t count = ::read(fd, data + done, size_t(std::min<uint64_t>(size - done, uint64_t(1) << 30)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += uint64_t(count);
    }
    return true;
}

// Takes one text off a message and lowers left by its length field and its bytes: with 20 left, a
// text of 5 leaves 7. The first test must come first, as left - sizeof length would wrap around
// below 8.
bool readText(int fd, uint64_t& left, std::string& text)
{
    uint64_t length = 0;
    if (left < sizeof length || !readAll(fd, &length, sizeof length) || length > left - sizeof length || length > 65536)
        return false;
    left -= sizeof length + length;
    text.resize(size_t(length));
    return readAll(fd, &text[0], length);
}

// The 'V' message of length left; false when it does not hold together.
bool readSeries(int fd, uint64_t left, ScalarVolume& volume, DicomInfo& info)
{
    int32_t sizes[3];
    char flags[2];
    double rescale[2];
    char metaFlags[3];
    double window[2];
    ScanMeta& meta = volume.meta;
    // A sum of the separate fields rather than the size of a struct, so no padding can slip in
    // between the two ends.
    const uint64_t fixed = sizeof sizes + sizeof volume.spacing + sizeof flags + sizeof rescale + sizeof metaFlags
        + sizeof meta.axes + sizeof window;
    if (left < fixed || !readAll(fd, sizes, sizeof sizes) || !readAll(fd, volume.spacing, sizeof volume.spacing)
        || !readAll(fd, flags, sizeof flags) || !readAll(fd, rescale, sizeof rescale)
        || !readAll(fd, metaFlags, sizeof metaFlags) || !readAll(fd, meta.axes, sizeof meta.axes)
        || !readAll(fd, window, sizeof window))
        return false;
    meta.oriented = metaFlags[0] != 0;
    meta.windowKnown = metaFlags[1] != 0;
    meta.hounsfield = metaFlags[2] != 0;
    meta.windowLow = window[0];
    meta.windowHigh = window[1];
    left -= fixed;
    if (!readText(fd, left, info.typeName) || !readText(fd, left, info.note))
        return false;
    // Checked before the sizes are multiplied, so a negative one cannot turn into a huge unsigned
    // count.
    for (int32_t size : sizes)
        if (size < 1 || size > maximumDatDimension)
            return false;
    uint64_t count = uint64_t(sizes[0]) * uint64_t(sizes[1]) * uint64_t(sizes[2]);
    // The rest of the message must be exactly the voxels: 512 x 512 x 100 needs 104857600 bytes.
    // This also comes before values is sized from the count.
    if (left != count * sizeof(float))
        return false;
    volume.width = sizes[0];
    volume.height = sizes[1];
    volume.depth = sizes[2];
    volume.spacingKnown = flags[0] != 0;
    info.scaled = flags[1] != 0;
    info.slope = rescale[0];
    info.intercept = rescale[1];
    volume.values.resize(size_t(count));
    return readAll(fd, volume.values.data(), left);
}

// The child: no more memory than the machine has available (so a runaway
// allocation fails instead of swapping), a bounded processor time, and the
// outcome through the pipe. It never returns.
[[noreturn]] void readInChild(const std::string& path, DicomSeriesReader read, int cpuSeconds, int report)
{
    // Set before the reader runs, because inSeriesChild and reportChildFile go by it.
    childReport = report;
    if (!addressSanitizer) {
        // The sanitizer reserves terabytes of address space for itself.
        uint64_t available = availableMemoryBytes();
        if (available != UINT64_MAX) {
            rlimit memory;
            // RLIMIT_AS covers the whole address space, including what was inherited from the
            // parent, so that is added: 2 GiB in use and 6 GiB available give a limit of 8 GiB.
            memory.rlim_cur = memory.rlim_max = rlim_t(addressSpaceInUse() + available);
            ::setrlimit(RLIMIT_AS, &memory);
        }
    }
    rlimit time;
    // At the soft limit the kernel sends SIGXCPU, at the hard one SIGKILL. With 120 seconds these
    // fall at 120 and 125, and the parent reports both as the time limit.
    time.rlim_cur = rlim_t(cpuSeconds);
    time.rlim_max = rlim_t(cpuSeconds + 5);
    ::setrlimit(RLIMIT_CPU, &time);
    ScalarVolume volume;
    DicomInfo info;
    std::string error;
    // The child exits with 0 after a refusal too; the kind of message tells the parent which it
    // was. Leaving through _exit skips the exit handlers and stream buffers copied from the
    // parent.
    if (read(path, volume, info, error))
        writeSeries(report, volume, info);
    else
        reportToParent('E', error);
    ::_exit(0);
}

} // namespace

pid_t (*seriesChildFork)() = ::fork;

bool inSeriesChild()
{
    return childReport >= 0;
}

void reportChildFile(const std::string& file)
{
    reportToParent('F', file);
}

bool readSeriesInChild(const std::string& path, DicomSeriesReader read, int cpuSeconds, ScalarVolume& volume,
                       DicomInfo& info, std::string& error, bool& started)
{
    started = false;
    const std::string unstarted =
        path + ": cannot start the process that reads DICOM files, so the series is not read (a file the DICOM "
               "library fails on would end this program): ";
    int fds[2];
    // Close-on-exec keeps the pipe out of programs started elsewhere in the process, where an open
    // write end would hold back the end of the stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = unstarted + std::strerror(errno);
        return false;
    }
    // Fewer, larger transfers for the voxels (the system may refuse; then
    // the default buffer serves).
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    // Output the child would inherit unwritten must not come out twice.
    std::fflush(nullptr);
    pid_t child = seriesChildFork();
    if (child < 0) {
        error = unstarted + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        readInChild(path, read, cpuSeconds, fds[1]);
    }
    // From here on the child exists and must be waited for. The parent's write end is closed next:
    // while it stayed open, a dead child would never show as the end of the stream and the loop
    // below would block.
    started = true;
    ::close(fds[1]);
    // Stands in until the first 'F' message, so a child that dies before it is still reported with
    // a path.
    std::string lastFile = path;
    bool received = false, refused = false;
    while (!received && !refused) {
        char kind = 0;
        uint64_t length = 0;
        // Ends here when the child died without sending an outcome; its exit status then supplies
        // the reason.
        if (!readAll(fds[0], &kind, 1) || !readAll(fds[0], &length, sizeof length))
            break;
        if (kind == 'V') {
            // A failure may leave volume and info partly filled; both are reset further down.
            received = readSeries(fds[0], length, volume, info);
            if (!received)
                break;
        } else if (length <= 65536 && (kind == 'F' || kind == 'E')) {
            std::string text(size_t(length), '\0');
            if (!readAll(fds[0], &text[0], length))
                break;
            if (kind == 'F')
                lastFile = text;
            else {
                error = text;
                refused = true;
            }
        } else {
            break;
        }
    }
    ::close(fds[0]);
    // The read end is closed before the wait, so a child still writing gets a failed write instead
    // of blocking on a full pipe, which would keep the wait from ending.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A complete series counts only together with a normal exit of 0; a child that fails after
    // sending it is still reported as a failure.
    if (received && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    volume = ScalarVolume();
    info = DicomInfo();
    // The reader's own message is already in error and must not be replaced by one made from the
    // exit status.
    if (refused)
        return false;
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        error = lastFile + ": reading it took more than " + std::to_string(cpuSeconds)
            + " s of processor time; refused";
    else if (WIFSIGNALED(status))
        error = lastFile + ": the DICOM library failed on this file (" + std::string(::strsignal(WTERMSIG(status)))
            + "); refused";
    else
        error = lastFile + ": the DICOM library failed on this file (exit status "
            + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "); refused";
    return false;
}
