// The data-set list and loading a data set into the one `volume`.

#include "app/DataSets.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "base/Timer.h"
#include "state/AppState.h"
#include "volume/ConvertOnce.h"
#include "views/ReducedFrames.h"

ScanImportOptions dataSetImportOptions;

static const char* const builtInNames[builtInVolumeCount] = {
    "cthead", "hurricane", "lobster", "skewed head", "stagbeetle", "xmax present", "xmas tree"};
static const char* const builtInFiles[builtInVolumeCount] = {
    "dat/cthead128x128x128.dat",     "dat/hurricane_volume.dat",   "dat/lobster.dat", "dat/skewed_head.dat",
    "dat/stagbeetle277x277x164.dat", "dat/present246x246x221.dat", "dat/XMasTree.dat"};

static std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string dataSetLabel(const std::string& path)
{
    const std::string trimmed = withoutTrailingSlashes(path);
    const size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

// The folder of the running program, from /proc/self/exe; empty if unknown.
static std::string programFolder()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return "";
    const std::string path(buffer, size_t(length));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string builtInDataSetPath(const std::string& relative)
{
    // The project folder's dat/ as seen from the working directory, as
    // always; started elsewhere (no dat/ there), the one beside the program (build/release/
    // lumora, or an installed copy next to dat/, or above it), so the data
    // sets are found wherever the viewer is started from.
    // A working directory with a dat/ of its own is the project folder (or
    // one set up like it): its files, present or not, are the ones meant.
    const size_t slash = relative.find('/');
    const std::string folderOfFile = slash == std::string::npos ? "." : relative.substr(0, slash);
    if (access(relative.c_str(), F_OK) == 0 || access(folderOfFile.c_str(), F_OK) == 0)
        return relative;
    // The program's folder and the folders above it, nearest first (the
    // program is build/release/lumora; a test program sits deeper).
    std::string folder = programFolder();
    for (int level = 0; level < 6 && !folder.empty(); ++level) {
        const std::string candidate = folder + "/" + relative;
        if (access(candidate.c_str(), F_OK) == 0) {
            char* resolved = realpath(candidate.c_str(), nullptr);
            if (resolved == nullptr)
                return candidate;
            const std::string clean = resolved;
            std::free(resolved);
            return clean;
        }
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos || slash == 0 ? "" : folder.substr(0, slash);
    }
    return relative;
}

void fillDataSetList(const std::vector<std::string>& files)
{
    volumeNames.assign(builtInNames, builtInNames + builtInVolumeCount);
    volumeFiles.clear();
    for (const char* file : builtInFiles)
        volumeFiles.push_back(builtInDataSetPath(file));
    for (const std::string& file : files) {
        volumeNames.push_back(dataSetLabel(file));
        volumeFiles.push_back(withoutTrailingSlashes(file));
    }
}

bool loadDataSet(const std::string& path)
{
    // The reader table decides the format, as for the importer. A .dat file
    // goes straight into the volume through the one .dat reader (only the
    // samples it holds are read); other scans go through the importer's
    // conversion (12-bit window, cubic voxels) into memory, then through the
    // same passes as a .dat file.
    const ScanFormat* format = findScanFormat(path, ScanImportOptions());
    if (format != nullptr && !format->converted) {
        const bool loaded = volume.load(path);
        updateReducedCopy(volume);
        // The copy was the last pass in order over mapped samples.
        volume.adviseSamplesReadInAnyOrder();
        return loaded;
    }
    std::printf("- Reading '%s' ...\n", path.c_str());
    std::fflush(stdout);
    DatGrid grid;
    std::string report, error;
    // The whole load is counted before it starts, the volume made from the
    // grid included; the loaded volume stays until the new one is ready.
    ScanImportOptions options = dataSetImportOptions;
    options.preparedBytes = volumeBytesFor;
    options.mappedBytes = volumeMappedBytesFor;
    // One that does not fit is converted once into the cache folder, then
    // opened from there like a .dat file.
    ConvertedScan converted;
    Timer conversion;
    switch (convertScanOnce(path, options, converted, error)) {
    case ConvertOnceResult::notNeeded:
        break;
    case ConvertOnceResult::failed:
        std::fprintf(stderr, "+ Error loading file.\n\n%s\n", error.c_str());
        std::fflush(stderr);
        return false;
    case ConvertOnceResult::converted: {
        if (converted.reused)
            std::printf("- Cache file %s reused: converted before from '%s', which is unchanged\n",
                        converted.file.c_str(), path.c_str());
        else
            std::printf("- Cache file %s made: '%s' is too large to read in memory, so it was converted once into "
                        "it in %.1f s%s%s%s\n",
                        converted.file.c_str(), path.c_str(), double(conversion.elapsed()),
                        converted.remade.empty() ? "" : " (the one there was not used: ", converted.remade.c_str(),
                        converted.remade.empty() ? "" : ")");
        std::fputs(converted.report.c_str(), stdout);
        std::fflush(stdout);
        const bool loaded = volume.load(converted.file);
        updateReducedCopy(volume);
        volume.adviseSamplesReadInAnyOrder();
        if (loaded)
            volume.setScanMeta(converted.meta);
        return loaded;
    }
    }
    if (!readScanAsGrid(path, options, grid, report, error)) {
        std::fputs(report.c_str(), stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "+ Error loading file.\n\n%s\n", error.c_str());
        std::fflush(stderr);
        return false;
    }
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    bool loaded = false;
    try {
        loaded = volume.loadSamples(path, grid.width, grid.height, grid.depth, std::move(grid.samples));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "+ Error loading file.\n\n%s: not enough memory to prepare it (an allocation failed)\n",
                     path.c_str());
        std::fflush(stderr);
    }
    updateReducedCopy(volume);
    if (!loaded)
        return false;
    volume.setScanMeta(grid.meta);
    return true;
}
