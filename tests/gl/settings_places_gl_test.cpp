// Settings entries of a data set whose folder is read-only: a save goes to
// the user's configuration folder, the list shows the entries of both
// places, and each loads back from where it is. Needs a user for whom a
// folder of mode 555 really is read-only: ctest runs this program as
// "nobody" when it is started as root (root may write anywhere).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "state/AppState.h"
#include "app/StatusLine.h"
#include "controls/Controls.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsPlaces.h"
#include "views/SettingsCommands.h"

namespace {

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void selectEntry(int entryNumber)
{
    settingsListBox->set_int_val(entryNumber - 1);
    onSettingsEntrySelected(0);
}

} // namespace

TEST(SettingsKept, ReadOnlyFolderSavesToTheConfigurationFolder)
{
    TempDir dir;
    const std::string config = dir.file("config");
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
    const std::string folder = dir.file("cd");
    std::filesystem::create_directories(folder);
    const std::string scan = folder + "/scan.dat";
    writeDatFile(scan, 4, 3, 2, std::vector<uint16_t>(24, 1000));
    // An entry saved beside the scan while its folder was still writable.
    ASSERT_TRUE(writeFileAtomically(settingsListFileName(scan), "beside\n"));
    ASSERT_TRUE(writeFileAtomically(settingsGroupFileName(scan, 1, "options"), "StepSize;0.25\n"));
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::vector<std::string> before = namesIn(folder);
    if (access(folder.c_str(), W_OK) == 0) {
        chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "a folder of mode 555 stays writable for this user; run as a non-root user";
    }

    // The scan as an extra "Volume File" entry, chosen as a user does.
    volumeNames.push_back("scan.dat");
    volumeFiles.push_back(scan);
    addRadioButton(volumeFileGroup, "scan.dat");
    userSetInt(volumeFileGroup, int(volumeFiles.size()) - 1);
    ASSERT_EQ(loadedVolumeIndex, int(volumeFiles.size()) - 1);
    EXPECT_EQ(settingsEntryNames[0], "beside");

    selectEntry(2);
    settingsNameText->set_text("kept");
    stepSizeSpinner->set_float_val(0.5f);
    onSaveSettings(0);

    const std::string stem = config + "/lumora/" + userSettingsStem(absoluteDataPath(scan));
    EXPECT_NE(readTextFile(settingsGroupFileName(stem, 2, "options")).find("\nStepSize;0.5\n"), std::string::npos);
    EXPECT_EQ(readTextFile(settingsListFileName(stem)), "\nkept\n\n\n\n\n\n\n\n\n");
    EXPECT_EQ(namesIn(folder), before) << "nothing written beside the scan";
    EXPECT_NE(statusMessage.find("saved to " + config + "/lumora/"), std::string::npos) << "[" << statusMessage << "]";
    EXPECT_EQ(settingsEntryNames[0], "beside");
    EXPECT_EQ(settingsEntryNames[1], "kept");

    // Both load back, each from its own place.
    stepSizeSpinner->set_float_val(1.0f);
    onLoadSettings(0);
    EXPECT_FLOAT_EQ(stepSize, 0.5f);
    selectEntry(1);
    onLoadSettings(0);
    EXPECT_FLOAT_EQ(stepSize, 0.25f);

    // After a switch away and back the list is read from both places again.
    userSetInt(volumeFileGroup, defaultVolumeIndex);
    EXPECT_NE(settingsEntryNames[1], "kept");
    userSetInt(volumeFileGroup, int(volumeFiles.size()) - 1);
    EXPECT_EQ(settingsEntryNames[0], "beside");
    EXPECT_EQ(settingsEntryNames[1], "kept");
    selectEntry(2);
    stepSizeSpinner->set_float_val(1.0f);
    onLoadSettings(0);
    EXPECT_FLOAT_EQ(stepSize, 0.5f);

    stepSizeSpinner->set_float_val(1.0f);
    userSetInt(volumeFileGroup, defaultVolumeIndex);
    chmod(folder.c_str(), 0755);
}
