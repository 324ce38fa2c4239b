// The cache folder every cache file of the program lives in: which
// variable names it, that it is made with its parents, and that the
// identity and name of a source's cache file tell sources apart.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "base/CacheFolder.h"

namespace {

// Sets an environment variable for one scope, then puts the old value back.
class ScopedVariable {
public:
    // A null value unsets the variable for the scope, which is a different case from setting it to
    // an empty string.
    ScopedVariable(const char* name, const char* value) : name(name)
    {
        const char* old = std::getenv(name);
        hadOld = old != nullptr;
        // The text is copied because the pointer from getenv refers to the environment itself, and
        // the setenv or unsetenv below may overwrite or invalidate it.
        if (old)
            oldValue = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (hadOld)
            setenv(name, oldValue.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name;
    // Tells a variable that was unset from one that was set but empty, since oldValue is empty in
    // both cases.
    bool hadOld = false;
    std::string oldValue;
};

} // namespace

TEST(CacheFolder, XdgCacheHomeWhenAbsoluteElseHome)
{
    // An XDG value that is relative, empty or unset falls through to HOME, so "relative/cache"
    // with "/home/u" gives "/home/u/.cache/lumora". When HOME is unset or relative too, the result
    // is an empty string.
    const struct {
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/var/cache/u", "/home/u", "/var/cache/u/lumora"},
        {"relative/cache", "/home/u", "/home/u/.cache/lumora"},
        {"", "/home/u", "/home/u/.cache/lumora"},
        {nullptr, "/home/u", "/home/u/.cache/lumora"},
        {nullptr, nullptr, ""},
        {"relative", "also-relative", ""},
    };
    for (const auto& c : cases) {
        // Both variables are set anew for each case and restored at the end of the pass, so no
        // case sees the values of the one before.
        ScopedVariable xdg("XDG_CACHE_HOME", c.xdg);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(cacheFolder(), c.folder) << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
}

TEST(CacheFolder, MadeWithItsParentsAndRefusedWhereAFileStands)
{
    TempDir dir;
    std::string error;
    const std::string folder = dir.file("a/b/lumora");
    ASSERT_TRUE(makeCacheFolder(folder, error)) << error;
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(makeCacheFolder(folder, error)) << "an existing folder is fine: " << error;

    writeBytes(dir.file("plain"), {1, 2, 3});
    // "plain" is a regular file, so no folder can be made below it, and the error has to name the
    // path.
    EXPECT_FALSE(makeCacheFolder(dir.file("plain/lumora"), error));
    EXPECT_NE(error.find("plain"), std::string::npos) << error;
    EXPECT_FALSE(makeCacheFolder("", error));
}

TEST(CacheFolder, IdentityFollowsTheSourceAndNamesKeepSourcesApart)
{
    TempDir dir;
    std::string made;
    ASSERT_TRUE(makeCacheFolder(dir.file("one"), made)) << made;
    writeBytes(dir.file("one/scan.dat"), {1, 2, 3, 4});
    // Both folders hold a file of the same name and bytes, so the cache names cannot be told apart
    // by file name or size.
    ASSERT_EQ(mkdir(dir.file("two").c_str(), 0700), 0);
    writeBytes(dir.file("two/scan.dat"), {1, 2, 3, 4});
    SourceIdentity first, second, again;
    std::string error;
    ASSERT_TRUE(sourceIdentityOf(dir.file("one/scan.dat"), first, error)) << error;
    ASSERT_TRUE(sourceIdentityOf(dir.file("two/../two/scan.dat"), second, error)) << error;
    EXPECT_EQ(first.size, 4u);
    EXPECT_EQ(second.path.find(".."), std::string::npos) << "made absolute: " << second.path;
    const std::string a = cacheFilePath("/c", first, "summary"), b = cacheFilePath("/c", second, "summary");
    EXPECT_NE(a, b) << "two sources of one name share no cache file";
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(a.rfind("/c/scan.dat-", 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 8), ".summary") << a;

    // Growing the file from 4 to 5 bytes makes the identities differ even if both writes get the
    // same timestamp.
    writeBytes(dir.file("one/scan.dat"), {1, 2, 3, 4, 5});
    ASSERT_TRUE(sourceIdentityOf(dir.file("one/scan.dat"), again, error)) << error;
    EXPECT_NE(again, first) << "a changed size changes the identity";
    EXPECT_FALSE(sourceIdentityOf(dir.file("missing.dat"), again, error));
    EXPECT_NE(error.find("missing.dat"), std::string::npos) << error;
}
