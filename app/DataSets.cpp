// The data-set list and loading a data set into the one `volume`.

#include "app/DataSets.h"

#include <cstdio>
#include <new>
#include <utility>

#include "state/AppState.h"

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

void fillDataSetList(const std::vector<std::string>& files)
{
    volumeNames.assign(builtInNames, builtInNames + builtInVolumeCount);
    volumeFiles.assign(builtInFiles, builtInFiles + builtInVolumeCount);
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
    if (format != nullptr && !format->converted)
        return volume.load(path);
    std::printf("- Reading '%s' ...\n", path.c_str());
    std::fflush(stdout);
    DatGrid grid;
    std::string report, error;
    // The whole load is counted before it starts, the volume made from the
    // grid included; the loaded volume stays until the new one is ready.
    ScanImportOptions options = dataSetImportOptions;
    options.preparedBytesPerVoxel = volumeBytesPerVoxel();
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
    if (!loaded)
        return false;
    volume.setScanMeta(grid.meta);
    return true;
}
