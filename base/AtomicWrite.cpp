#include "base/AtomicWrite.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char temporaryMarker[] = ".tmp-";
const size_t temporaryRandomLength = 6;

std::string errnoText(int error)
{
    return std::strerror(error);
}

// "dir/" of "dir/name" ("" for a bare name), and "name".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names, following symbolic links (a relative link
// from the link's own folder), so a save through a link replaces the file it
// points to and the link stays a link. A path that is no link, or does not
// exist yet, is its own target; so is a link that points nowhere yet.
bool resolveLinks(const std::string& path, std::string& target, std::string& error)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = current;
            return true;
        }
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (length < 0) {
            error = path + ": cannot read the symbolic link: " + errnoText(errno);
            return false;
        }
        const std::string link(buffer.data(), size_t(length));
        current = !link.empty() && link[0] == '/' ? link : folderOf(current) + link;
    }
    error = path + ": too many levels of symbolic links";
    return false;
}

bool writeAll(int fd, const std::string& content)
{
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= size_t(written);
    }
    return true;
}

// A replaced file keeps its permissions; a new one gets what the umask allows.
mode_t modeForReplacement(const std::string& path)
{
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Creates an empty temporary file beside target and returns its descriptor
// and name, or -1 with errno set.
int createTemporary(const std::string& target, std::string& name)
{
    std::string pattern = target + temporaryMarker + std::string(temporaryRandomLength, 'X');
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd >= 0)
        name = buffer.data();
    return fd;
}

// Writes content into a new temporary file beside target; its name in
// temporary. The data is on disk (fsync) before the function returns true.
bool writeTemporary(const std::string& shownPath, const std::string& target, const std::string& content,
                    std::string& temporary, std::string& error)
{
    const int fd = createTemporary(target, temporary);
    if (fd < 0) {
        error = shownPath + ": cannot create a file in its folder: " + errnoText(errno);
        return false;
    }
    bool written = writeAll(fd, content);
    if (written && ::fchmod(fd, modeForReplacement(target)) != 0)
        written = false;
    if (written && ::fsync(fd) != 0)
        written = false;
    const int writeError = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = shownPath + ": cannot write: " + errnoText(errno);
    } else if (!written) {
        error = shownPath + ": cannot write: " + errnoText(writeError);
    }
    if (!written) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
    return written;
}

// A second name (hard link) for the file that target holds now, so a save
// that fails after some renames can put the old files back. Empty when
// target does not exist or the file system has no hard links; such a file
// cannot be restored, but the renames before it are the only risk.
std::string keepPrevious(const std::string& target)
{
    struct stat info;
    if (::stat(target.c_str(), &info) != 0)
        return std::string();
    std::string name;
    const int fd = createTemporary(target, name);
    if (fd < 0)
        return std::string();
    ::close(fd);
    ::unlink(name.c_str());
    if (::link(target.c_str(), name.c_str()) != 0)
        return std::string();
    return name;
}

struct PendingFile {
    std::string shownPath; // as the caller named it, for messages
    std::string target;    // after following links
    std::string temporary;
    std::string previous;  // hard link to the replaced file, or empty
    bool existed = false;
};

void removeFiles(const std::vector<PendingFile>& pending, std::string PendingFile::*member)
{
    for (const PendingFile& file : pending)
        if (!(file.*member).empty())
            ::unlink((file.*member).c_str());
}

} // namespace

bool writeFilesAtomically(const std::vector<FileToWrite>& files, std::string& error)
{
    std::vector<PendingFile> pending(files.size());

    // Every new content is written completely before any target changes.
    for (size_t i = 0; i < files.size(); ++i) {
        PendingFile& file = pending[i];
        file.shownPath = files[i].path;
        bool ready = resolveLinks(files[i].path, file.target, error);
        struct stat info;
        if (ready && ::stat(file.target.c_str(), &info) == 0) {
            file.existed = true;
            // A rename cannot put a file where a folder is; found now, before
            // any target has changed.
            if (!S_ISREG(info.st_mode)) {
                error = file.shownPath + ": " + (S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file");
                ready = false;
            }
        }
        if (ready)
            ready = writeTemporary(file.shownPath, file.target, files[i].content, file.temporary, error);
        if (!ready) {
            removeFiles(pending, &PendingFile::temporary);
            return false;
        }
    }

    for (PendingFile& file : pending)
        if (file.existed)
            file.previous = keepPrevious(file.target);

    for (size_t i = 0; i < pending.size(); ++i) {
        if (std::rename(pending[i].temporary.c_str(), pending[i].target.c_str()) == 0)
            continue;
        error = pending[i].shownPath + ": cannot replace the file: " + errnoText(errno);
        // Undo the renames done so far: old files back, new files away.
        for (size_t k = 0; k < i; ++k) {
            if (!pending[k].previous.empty()) {
                std::rename(pending[k].previous.c_str(), pending[k].target.c_str());
                pending[k].previous.clear();
            } else if (!pending[k].existed) {
                ::unlink(pending[k].target.c_str());
            }
        }
        for (size_t k = i; k < pending.size(); ++k)
            ::unlink(pending[k].temporary.c_str());
        removeFiles(pending, &PendingFile::previous);
        return false;
    }
    removeFiles(pending, &PendingFile::previous);
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error)
{
    return writeFilesAtomically({FileToWrite{path, content}}, error);
}

bool writeFileAtomically(const std::string& path, const std::string& content)
{
    std::string error;
    return writeFileAtomically(path, content, error);
}

bool isTemporaryFileOf(const std::string& name, const std::string& fileName)
{
    const std::string prefix = fileName + temporaryMarker;
    if (name.size() != prefix.size() + temporaryRandomLength || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

void removeStaleTemporaries(const std::vector<std::string>& paths)
{
    // One pass over each folder, whatever the number of targets in it.
    std::map<std::string, std::set<std::string>> namesByFolder;
    for (const std::string& path : paths)
        namesByFolder[folderOf(path)].insert(baseNameOf(path));
    for (const auto& folder : namesByFolder) {
        DIR* dir = ::opendir(folder.first.empty() ? "." : folder.first.c_str());
        if (dir == nullptr)
            continue;
        std::vector<std::string> stale;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const size_t marker = name.rfind(temporaryMarker);
            if (marker == std::string::npos || folder.second.count(name.substr(0, marker)) == 0 ||
                !isTemporaryFileOf(name, name.substr(0, marker)))
                continue;
            struct stat info;
            const std::string path = folder.first + name;
            if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                stale.push_back(path);
        }
        ::closedir(dir);
        for (const std::string& path : stale)
            ::unlink(path.c_str());
    }
}
