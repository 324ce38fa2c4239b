#pragma once
// Replacing files so that a reader never sees half of a save: every new
// content goes to a temporary file beside its target ("<target>.tmp-" and
// six letters or digits), and only when all of them are written completely
// are they renamed over their targets. A save of several files (a settings
// entry with its group files and the list) therefore changes all of them or
// none. A target that is a symbolic link is written through the link: the
// file it points to gets the new content and the link stays. Temporary files
// left by an interrupted save are found by that exact name pattern and
// removed by removeStaleTemporaries.

#include <string>
#include <vector>

// One file of a save: where it goes and what it will hold.
struct FileToWrite {
    std::string path;
    std::string content;
};

// Writes every file or none. On failure error names the file (as given) and
// the reason, no temporary file is left behind, and every target holds what
// it held before. A replaced file keeps its permissions; a new one gets what
// the umask allows.
bool writeFilesAtomically(const std::vector<FileToWrite>& files, std::string& error);

// The same for one file.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error);
bool writeFileAtomically(const std::string& path, const std::string& content);

// True when name (a bare file name, no folder) is a temporary file that a
// write of fileName (also bare) makes: fileName + ".tmp-" + six letters or
// digits, nothing before or after.
bool isTemporaryFileOf(const std::string& name, const std::string& fileName);

// Deletes the temporary files of the given targets that an interrupted save
// left in the targets' folders. Only regular files with exactly the pattern
// above go; anything else, including links and folders, stays.
void removeStaleTemporaries(const std::vector<std::string>& paths);
