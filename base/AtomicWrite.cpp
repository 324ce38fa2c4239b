// Files written whole or not at all (base/AtomicWrite.h).
//
// Sections:
//   names and links   errnoText, baseNameOf, resolveLinks, modeForReplacement
//   temporaries       randomSuffix, createTemporary, writeContent,
//                     writeTemporary, keepPrevious, syncFolder
//   a save            PendingFile, removeFiles, writeDirectly,
//                     moveIntoPlaceExclusively, writeFiles
//   entries           writeAllBytes, writeFilesAtomically,
//                     rollBackInterruptedSave, writeFileAtomically,
//                     isTemporaryFileOf, removeStaleTemporaries

#include "base/AtomicWrite.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/PathNames.h"

namespace {

const char temporaryMarker[] = ".tmp-";
const size_t temporaryRandomLength = 6;

std::string errnoText(int error)
{
    return std::strerror(error);
}

// "name" of "dir/name" (the folder part is folderPrefixOf's).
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
        current = !link.empty() && link[0] == '/' ? link : folderPrefixOf(current) + link;
    }
    error = path + ": too many levels of symbolic links";
    return false;
}

// A replaced file keeps its permissions; a new one gets what the umask allows
// (so does one that replaces a link that is not followed).
mode_t modeForReplacement(const std::string& path, bool followLinks = true)
{
    struct stat existing;
    if ((followLinks ? ::stat(path.c_str(), &existing) : ::lstat(path.c_str(), &existing)) == 0 &&
        S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Six letters or digits that differ from call to call and process to
// process; a clash is caught by O_EXCL and another name is tried.
std::string randomSuffix()
{
    static const char symbols[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<uint64_t> counter{0};
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(::getpid()) << 17) ^
                     (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (size_t i = 0; i < temporaryRandomLength; ++i) {
        // splitmix64 step: well mixed from a weak seed.
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        suffix += symbols[z % (sizeof symbols - 1)];
    }
    return suffix;
}

// Creates an empty temporary file beside target under a name nobody used
// (O_EXCL: never an existing file, O_NOFOLLOW: never through a link) and
// returns its descriptor and name, or -1 with errno set.
int createTemporary(const std::string& target, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = target + temporaryMarker + randomSuffix();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Writes content into a new temporary file beside target; its name in
// temporary. The data is on disk (fsync) before the function returns true.
bool writeContent(int fd, const FileToWrite& file)
{
    return file.writeContent ? file.writeContent(fd) : writeAllBytes(fd, file.content.data(), file.content.size());
}

bool writeTemporary(const std::string& shownPath, const std::string& target, const FileToWrite& content,
                    std::string& temporary, std::string& error, bool followLinks = true)
{
    const int fd = createTemporary(target, temporary);
    if (fd < 0) {
        error = shownPath + ": cannot create a file in its folder: " + errnoText(errno);
        return false;
    }
    bool written = writeContent(fd, content);
    if (written && ::fchmod(fd, modeForReplacement(target, followLinks)) != 0)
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
    // The entry itself, a link included (linkat without following).
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0)
        return std::string();
    std::string name;
    const int fd = createTemporary(target, name);
    if (fd < 0)
        return std::string();
    ::close(fd);
    ::unlink(name.c_str());
    if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, name.c_str(), 0) != 0)
        return std::string();
    return name;
}

// Makes the folder's entries (a new journal, a removed one) durable.
void syncFolder(const std::string& path)
{
    const std::string folder = folderPrefixOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

const char journalHeading[] = "lumora save journal 1\n";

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

// A device or FIFO cannot be replaced by a rename (and a device node must
// never be, whoever runs the program): it takes the bytes as they come.
bool writeDirectly(const std::string& shownPath, const std::string& target, const FileToWrite& file,
                   std::string& error)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = shownPath + ": cannot open: " + errnoText(errno);
        return false;
    }
    bool written = writeContent(fd, file);
    int writeError = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written)
        error = shownPath + ": cannot write: " + errnoText(writeError);
    return written;
}

// Moves a finished temporary file into place without replacing anything:
// the kernel's exclusive rename where the file system has one, else a hard
// link (which also fails on an existing name) and the removal of the
// temporary name.
bool moveIntoPlaceExclusively(const std::string& temporary, const std::string& target, bool& existed)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        existed = errno == EEXIST;
        return false;
    }
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        existed = errno == EEXIST;
        return false;
    }
    ::unlink(temporary.c_str());
    return true;
}

bool writeFiles(const std::vector<FileToWrite>& files, const WriteOptions& options, std::string& error,
                WriteOutcome* outcome)
{
    std::vector<PendingFile> pending(files.size());
    std::vector<bool> direct(files.size(), false);

    // Every new content is written completely before any target changes.
    for (size_t i = 0; i < files.size(); ++i) {
        PendingFile& file = pending[i];
        file.shownPath = files[i].path;
        struct stat info;
        bool ready = true;
        if (!options.replace) {
            // Any entry counts, a dangling link included: nothing is written
            // through or over it.
            file.target = file.shownPath;
            if (::lstat(file.target.c_str(), &info) == 0) {
                error = file.shownPath + ": already exists; it was kept";
                if (outcome != nullptr)
                    outcome->alreadyExists = true;
                ready = false;
            }
        } else if (!options.followLinks) {
            // The entry at the path is what is replaced, a link included;
            // what a link points to is never opened.
            file.target = file.shownPath;
            if (::lstat(file.target.c_str(), &info) == 0) {
                file.existed = true;
                if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
                    error = file.shownPath + ": " + (S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file");
                    ready = false;
                }
            }
        } else if (options.writeDevicesDirectly && ::stat(file.shownPath.c_str(), &info) == 0 &&
                   (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode))) {
            // Opened by the name given: /dev/stdout and /dev/fd/N are links
            // that only the kernel can follow.
            file.target = file.shownPath;
            file.existed = true;
            direct[i] = true;
        } else {
            ready = resolveLinks(files[i].path, file.target, error);
            if (ready && ::stat(file.target.c_str(), &info) == 0) {
                file.existed = true;
                if (!S_ISREG(info.st_mode)) {
                    // A rename cannot put a file where a folder is; found
                    // now, before any target has changed.
                    error = file.shownPath + ": " + (S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file");
                    ready = false;
                }
            }
        }
        if (ready && !direct[i])
            ready = writeTemporary(file.shownPath, file.target, files[i], file.temporary, error, options.followLinks);
        if (!ready) {
            removeFiles(pending, &PendingFile::temporary);
            return false;
        }
    }

    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i].existed && !direct[i])
            pending[i].previous = keepPrevious(pending[i].target);

    if (!options.journal.empty()) {
        // Every old file must come back if the save is cut off: the journal
        // names them all before the first rename.
        std::string journal = journalHeading;
        for (size_t i = 0; i < pending.size(); ++i) {
            const PendingFile& file = pending[i];
            if (direct[i] || folderPrefixOf(file.target) != folderPrefixOf(options.journal) || (file.existed && file.previous.empty())) {
                error = file.shownPath + (direct[i] || folderPrefixOf(file.target) != folderPrefixOf(options.journal)
                                              ? ": cannot be saved with the others as one"
                                              : ": cannot keep the old file while the new one is saved: " +
                                                    errnoText(errno));
                removeFiles(pending, &PendingFile::temporary);
                removeFiles(pending, &PendingFile::previous);
                return false;
            }
            journal += baseNameOf(file.target) + "\t" + baseNameOf(file.temporary) + "\t" +
                       (file.existed ? baseNameOf(file.previous) : std::string("-")) + "\n";
        }
        WriteOptions plain;
        plain.followLinks = false;
        std::string journalError;
        if (!writeFiles({FileToWrite(options.journal, journal)}, plain, journalError, nullptr)) {
            error = journalError;
            removeFiles(pending, &PendingFile::temporary);
            removeFiles(pending, &PendingFile::previous);
            return false;
        }
        syncFolder(options.journal);
    }

    for (size_t i = 0; i < pending.size(); ++i) {
        bool moved = false;
        bool existed = false;
        if (direct[i])
            moved = writeDirectly(pending[i].shownPath, pending[i].target, files[i], error);
        else if (!options.replace)
            moved = moveIntoPlaceExclusively(pending[i].temporary, pending[i].target, existed);
        else
            moved = std::rename(pending[i].temporary.c_str(), pending[i].target.c_str()) == 0;
        if (moved) {
            if (options.afterRename)
                options.afterRename(i + 1);
            continue;
        }
        if (existed) {
            error = pending[i].shownPath + ": already exists; it was kept";
            if (outcome != nullptr)
                outcome->alreadyExists = true;
        } else if (!direct[i]) {
            error = pending[i].shownPath + ": cannot replace the file: " + errnoText(errno);
        }
        // Undo the renames done so far: old files back, new files away.
        for (size_t k = 0; k < i; ++k) {
            if (direct[k])
                continue;
            if (!pending[k].previous.empty()) {
                std::rename(pending[k].previous.c_str(), pending[k].target.c_str());
                pending[k].previous.clear();
            } else if (!pending[k].existed) {
                ::unlink(pending[k].target.c_str());
            }
        }
        for (size_t k = i; k < pending.size(); ++k)
            if (!pending[k].temporary.empty())
                ::unlink(pending[k].temporary.c_str());
        if (!options.journal.empty())
            ::unlink(options.journal.c_str());
        removeFiles(pending, &PendingFile::previous);
        return false;
    }
    // The save is whole once its journal is gone.
    if (!options.journal.empty()) {
        ::unlink(options.journal.c_str());
        syncFolder(options.journal);
    }
    removeFiles(pending, &PendingFile::previous);
    return true;
}

} // namespace

bool writeAllBytes(int fd, const void* bytes, size_t size)
{
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes nothing would be retried for ever.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool writeFilesAtomically(const std::vector<FileToWrite>& files, const WriteOptions& options, std::string& error)
{
    return writeFiles(files, options, error, nullptr);
}

bool rollBackInterruptedSave(const std::string& journalPath, const std::vector<std::string>& targets)
{
    struct stat info;
    if (::lstat(journalPath.c_str(), &info) != 0)
        return false;
    std::string text;
    bool usable = S_ISREG(info.st_mode) && info.st_size <= 65536;
    if (usable) {
        const int fd = ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        usable = fd >= 0;
        char buffer[4096];
        ssize_t got = 0;
        while (usable && (got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= 65536)
            text.append(buffer, size_t(got));
        if (fd >= 0)
            ::close(fd);
    }
    const std::string folder = folderPrefixOf(journalPath);
    std::set<std::string> known;
    for (const std::string& target : targets)
        if (folderPrefixOf(target) == folder)
            known.insert(baseNameOf(target));
    struct Entry {
        std::string target, temporary, previous;
    };
    std::vector<Entry> entries;
    usable = usable && text.compare(0, sizeof journalHeading - 1, journalHeading) == 0;
    size_t at = sizeof journalHeading - 1;
    while (usable && at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            usable = false;
            break;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find('\t'), second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) {
            usable = false;
            break;
        }
        Entry entry{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
        usable = known.count(entry.target) != 0 && isTemporaryFileOf(entry.temporary, entry.target) &&
                 (entry.previous == "-" || isTemporaryFileOf(entry.previous, entry.target));
        entries.push_back(entry);
    }
    if (usable) {
        for (const Entry& entry : entries) {
            const std::string target = folder + entry.target;
            if (entry.previous != "-") {
                const std::string previous = folder + entry.previous;
                struct stat kept;
                if (::lstat(previous.c_str(), &kept) == 0) {
                    std::rename(previous.c_str(), target.c_str());
                    ::unlink(previous.c_str()); // left when it was the same file
                }
            } else {
                // Made by the save: it had no file to put back.
                struct stat made;
                if (::lstat(target.c_str(), &made) == 0 && S_ISREG(made.st_mode))
                    ::unlink(target.c_str());
            }
            ::unlink((folder + entry.temporary).c_str());
        }
    }
    ::unlink(journalPath.c_str());
    syncFolder(journalPath);
    return usable;
}

bool writeFilesAtomically(const std::vector<FileToWrite>& files, std::string& error)
{
    return writeFiles(files, WriteOptions(), error, nullptr);
}

bool writeFileAtomically(const FileToWrite& file, const WriteOptions& options, std::string& error,
                         WriteOutcome* outcome)
{
    return writeFiles({file}, options, error, outcome);
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error)
{
    return writeFilesAtomically({FileToWrite(path, content)}, error);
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
        namesByFolder[folderPrefixOf(path)].insert(baseNameOf(path));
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
