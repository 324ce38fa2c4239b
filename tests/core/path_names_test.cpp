// The path-name helpers every reader and writer shares: the two forms of a
// path's folder (a name of its own, a prefix) and the suffix test.

#include <gtest/gtest.h>

#include <string>

#include "base/PathNames.h"

TEST(PathNames, FolderAsANameAndAsAPrefix)
{
    const struct {
        const char* path;
        const char* folder;
        const char* prefix;
    } cases[] = {
        {"dat/head.dat", "dat", "dat/"},     {"/data/scans/ct.nii", "/data/scans", "/data/scans/"},
        {"/ct.nii", "/", "/"},               {"head.dat", ".", ""},
        {"dat/series/", "dat/series", "dat/series/"}, {"", ".", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(folderPrefixOf(c.path), c.prefix) << c.path;
    }
}

TEST(PathNames, EndsWith)
{
    EXPECT_TRUE(endsWith("scan.nii.gz", ".gz"));
    EXPECT_TRUE(endsWith("scan.nii.gz", ".nii.gz"));
    EXPECT_TRUE(endsWith(".gz", ".gz"));
    EXPECT_FALSE(endsWith("gz", ".gz"));
    EXPECT_FALSE(endsWith("scan.GZ", ".gz"));
    EXPECT_TRUE(endsWith("scan", ""));
}
