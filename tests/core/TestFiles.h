#pragma once
// Small files made by the tests themselves: .dat data sets and a private
// temporary folder that is removed with the object.

#include <cstdint>
#include <string>
#include <vector>

// Writes a .dat file: three little-endian 16-bit dimensions, then the samples.
void writeDatFile(const std::string& path, int width, int height, int depth, const std::vector<uint16_t>& samples);
// Writes raw bytes (for cut and malformed files).
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::string readTextFile(const std::string& path);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dirPath; }
    std::string file(const std::string& name) const { return dirPath + "/" + name; }

private:
    std::string dirPath;
};

// The names of the entries of folder, sorted.
std::vector<std::string> folderNames(const std::string& folder);
