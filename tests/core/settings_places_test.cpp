// Where settings entries go: the configuration folder from the environment,
// the stem made from a data set's full path, and the merged entry list of
// the two places.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "TestFiles.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsPlaces.h"

TEST(SettingsPlaces, UserFolderFromTheEnvironment)
{
    const struct {
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/x/config", "/home/u", "/x/config/lumora"},
        {nullptr, "/home/u", "/home/u/.config/lumora"},
        {"", "/home/u", "/home/u/.config/lumora"},
        {"relative/config", "/home/u", "/home/u/.config/lumora"},  // a relative one is ignored
        {nullptr, nullptr, ""},
        {nullptr, "not/absolute", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(userSettingsFolder(c.xdg, c.home), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST(SettingsPlaces, StemNamesTheFileAndHashesThePath)
{
    const std::string a = userSettingsStem("/media/cd/scan.nii.gz");
    const std::string b = userSettingsStem("/media/other/scan.nii.gz");
    EXPECT_EQ(a.substr(0, 12), "scan.nii.gz-");
    EXPECT_EQ(a.size(), 12u + 16u);
    EXPECT_NE(a, b);                                           // same name, other folder
    EXPECT_EQ(a, userSettingsStem("/media/cd/scan.nii.gz"));   // stable
    EXPECT_EQ(userSettingsStem("/cd/series 1/").substr(0, 9), "series_1-");  // folder of a DICOM series
    EXPECT_EQ(userSettingsStem("/cd/" + std::string(300, 'a')).size(), 64u + 1u + 16u);
}

namespace {

void writeText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(writeFileAtomically(path, text));
}

} // namespace

// Entry N comes from the place saves go to when it has the entry there (a
// name or a group file), else from the other place.
TEST(SettingsPlaces, ListShowsEntriesOfBothPlaces)
{
    TempDir dir;
    SettingsPlaces places;
    places.besideBase = dir.file("scan.nii");
    places.userBase = dir.file("user-scan");
    places.besideWritable = false;  // saves go to the user's place
    writeText(settingsListFileName(places.besideBase), "old one\n\nold three\n");
    writeText(settingsGroupFileName(places.besideBase, 3, "tf"), "I2CO;0;0;0;0;0;255\n");
    writeText(settingsGroupFileName(places.besideBase, 4, "camera"), "CamZoom;2\n");  // files without a name
    writeText(settingsListFileName(places.userBase), "\n\nnew three\n\nnew five\n");
    writeText(settingsGroupFileName(places.userBase, 3, "tf"), "I2CO;0;0;0;0;0;255\n");

    const std::vector<SettingsEntrySource> entries = listSettingsEntries(places);
    ASSERT_EQ(entries.size(), 10u);
    const struct {
        int entry;
        const char* name;
        std::string base;
    } expected[] = {
        {1, "old one", places.besideBase}, {2, "", places.userBase},         {3, "new three", places.userBase},
        {4, "", places.besideBase},        {5, "new five", places.userBase}, {10, "", places.userBase},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(entries[size_t(e.entry - 1)].name, e.name) << "entry " << e.entry;
        EXPECT_EQ(entries[size_t(e.entry - 1)].base, e.base) << "entry " << e.entry;
    }

    // With a writable folder the places swap roles: entry 3 is the one beside it.
    places.besideWritable = true;
    const std::vector<SettingsEntrySource> swapped = listSettingsEntries(places);
    EXPECT_EQ(swapped[2].name, "old three");
    EXPECT_EQ(swapped[2].base, places.besideBase);
    EXPECT_EQ(swapped[4].name, "new five");
    EXPECT_EQ(swapped[4].base, places.userBase);
}

TEST(SettingsPlaces, SaveBaseFallsBackOnlyWithAUserFolder)
{
    SettingsPlaces places;
    places.besideBase = "/cd/scan.nii";
    places.userBase = "/home/u/.config/lumora/scan.nii-0123456789abcdef";
    places.besideWritable = true;
    EXPECT_EQ(places.saveBase(), places.besideBase);
    EXPECT_EQ(places.otherBase(), places.userBase);
    places.besideWritable = false;
    EXPECT_EQ(places.saveBase(), places.userBase);
    EXPECT_EQ(places.otherBase(), places.besideBase);
    places.userBase.clear();
    EXPECT_EQ(places.saveBase(), places.besideBase);
    EXPECT_EQ(places.otherBase(), "");
}

TEST(SettingsPlaces, MakesTheConfigurationFolder)
{
    TempDir dir;
    std::string error;
    const std::string base = dir.file("config/lumora/scan-0123");
    ASSERT_TRUE(makeSettingsFolder(base, error)) << error;
    struct stat info;
    ASSERT_EQ(stat(dir.file("config/lumora").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(makeSettingsFolder(base, error)) << "an existing folder is fine";

    writeText(dir.file("file"), "x");
    EXPECT_FALSE(makeSettingsFolder(dir.file("file/lumora/scan"), error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

// places for a data set: the stem under the given folder, and whether its
// folder takes new files.
TEST(SettingsPlaces, PlacesForADataSet)
{
    TempDir dir;
    writeText(dir.file("scan.nii"), "x");
    const SettingsPlaces places = settingsPlacesFor(dir.file("scan.nii"), "/home/u/.config/lumora");
    EXPECT_EQ(places.besideBase, dir.file("scan.nii"));
    EXPECT_TRUE(places.besideWritable);
    EXPECT_EQ(places.userBase, "/home/u/.config/lumora/" + userSettingsStem(absoluteDataPath(dir.file("scan.nii"))));
    EXPECT_EQ(settingsPlacesFor(dir.file("scan.nii"), "").userBase, "");
    EXPECT_FALSE(folderOfPathWritable(dir.file("missing/scan.nii")));
}
