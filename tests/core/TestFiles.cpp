/*
 * Gives tests files with exact bytes and a scratch folder that lasts as long as its TempDir
 * object.
 */
#include "TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void writeDatFile(const std::string& path, int width, int height, int depth, const std::vector<uint16_t>& samples)
{
    std::vector<unsigned char> bytes;
    // Low byte first whatever the host's byte order: 300 becomes 44, 1. Bits above the sixteenth
    // are dropped.
    auto put16 = [&bytes](unsigned value) {
        bytes.push_back(static_cast<unsigned char>(value & 0xff));
        bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
    };
    put16(unsigned(width));
    put16(unsigned(height));
    put16(unsigned(depth));
    // The sample count is not compared with the dimensions, so the file holds just what the caller
    // passes.
    for (uint16_t sample : samples)
        put16(sample);
    writeBytes(path, bytes);
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string readTextFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    dirPath = made ? made : pattern;
}

TempDir::~TempDir()
{
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dirPath, ignored);
}

std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}
