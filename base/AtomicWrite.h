#pragma once
// Replacing files so that a reader never sees half of a save: every new
// content goes to a temporary file beside its target ("<target>.tmp-" and
// six letters or digits), and only when all of them are written completely
// are they renamed over their targets. A save of several files (a settings
// entry with its group files and the list) therefore changes all of them or
// none. A target that is a symbolic link is written through the link: the
// file it points to gets the new content and the link stays. Temporary files
// left by an interrupted save are found by that exact name pattern and
// removed by removeStaleTemporaries. A temporary file is created under a
// fresh name with O_EXCL | O_NOFOLLOW, so no file the program did not create
// (and no file a link points to) is ever opened, truncated or removed.

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Writes a file's whole content into the open descriptor; false with errno
// set when a write fails. For content too large to hold twice in memory.
using ContentWriter = std::function<bool(int fd)>;

// One file of a save: where it goes and what it will hold (content, or what
// writeContent writes when it is set).
struct FileToWrite {
    FileToWrite() = default;
    FileToWrite(std::string path, std::string content) : path(std::move(path)), content(std::move(content)) {}
    FileToWrite(std::string path, ContentWriter writeContent)
        : path(std::move(path)), writeContent(std::move(writeContent))
    {
    }

    std::string path;
    std::string content;
    ContentWriter writeContent;
};

struct WriteOptions {
    // False: an existing entry of any kind at the path (even a link that
    // points nowhere) is kept and the write fails with alreadyExists set;
    // the check and the move into place are one step (no other program can
    // slip a file in between).
    bool replace = true;
    // True: a character or block device or a FIFO at the path (after links)
    // is written directly, since it cannot be replaced and must not be (a
    // picture streamed to /dev/stdout or a pipe). False: it is refused as
    // "is not a regular file".
    bool writeDevicesDirectly = false;
    // False: a symbolic link at the path is replaced by the new file, and
    // what it points to is never touched (settings beside a data set in a
    // shared folder, where anyone may plant a link). True: written through.
    bool followLinks = true;
    // When set, a journal file of this name (in the folder of the targets,
    // which must all be in that one folder) lists the targets, their
    // temporaries and the second names of their old files before the first
    // rename, and is removed after the last: a save killed half-way is
    // rolled back by rollBackInterruptedSave. Every old file must then get
    // a second name, or nothing is written.
    std::string journal;
    // Tests: called after the k-th rename (k from 1), to stand in for a
    // kill at that point.
    std::function<void(size_t renamed)> afterRename;
};

// What a refused write found, beside its message.
struct WriteOutcome {
    bool alreadyExists = false;
};

// Writes all bytes, retrying short and interrupted writes; false with errno
// set on failure.
bool writeAllBytes(int fd, const void* data, size_t size);

// Writes every file or none, with options.
bool writeFilesAtomically(const std::vector<FileToWrite>& files, const WriteOptions& options, std::string& error);

// Undoes the save that the journal at journalPath describes, if one was
// left by a save that did not finish: the old files go back under their
// names, files the save created go, and its temporaries and the journal
// are removed. Only names of targets (bare names in the journal's folder)
// and their temporary names are touched; a journal naming anything else,
// or that is not a regular file of at most 64 kB, is removed unused.
// Returns true when a save was rolled back.
bool rollBackInterruptedSave(const std::string& journalPath, const std::vector<std::string>& targets);

// Writes every file or none. On failure error names the file (as given) and
// the reason, no temporary file is left behind, and every target holds what
// it held before. A replaced file keeps its permissions; a new one gets what
// the umask allows.
bool writeFilesAtomically(const std::vector<FileToWrite>& files, std::string& error);

// The same for one file.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error);
bool writeFileAtomically(const std::string& path, const std::string& content);
// The same for one file with options; outcome says why a refused write failed.
bool writeFileAtomically(const FileToWrite& file, const WriteOptions& options, std::string& error,
                         WriteOutcome* outcome = nullptr);

// True when name (a bare file name, no folder) is a temporary file that a
// write of fileName (also bare) makes: fileName + ".tmp-" + six letters or
// digits, nothing before or after.
bool isTemporaryFileOf(const std::string& name, const std::string& fileName);

// Deletes the temporary files of the given targets that an interrupted save
// left in the targets' folders. Only regular files with exactly the pattern
// above go; anything else, including links and folders, stays.
void removeStaleTemporaries(const std::vector<std::string>& paths);
