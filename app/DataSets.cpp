// The data-set list and loading a data set into the one `volume`.

#include "app/DataSets.h"

#include "app/AppState.h"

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
    // The loader replaces the gradient array only when it takes the file,
    // and allocates the new one while the old one still exists, so a changed
    // pointer tells a load from a refusal.
    const float* before = volume.getGradientMagnitudeData();
    volume.load(std::string(path));
    return volume.getGradientMagnitudeData() != before;
}
