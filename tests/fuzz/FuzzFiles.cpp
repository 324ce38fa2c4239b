#include "tests/fuzz/FuzzFiles.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace {

struct FuzzFolder {
    std::string path;
    std::set<std::string> files;

    FuzzFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/lumora-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("lumora fuzz: cannot make a temporary folder");
            std::abort();
        }
        path = name.data();
    }
    ~FuzzFolder()
    {
        for (const std::string& file : files)
            ::unlink(file.c_str());
        ::rmdir(path.c_str());
    }
};

FuzzFolder& folder()
{
    static FuzzFolder instance;
    return instance;
}

} // namespace

std::string fuzzFilePath(const std::string& name)
{
    std::string path = folder().path + "/" + name;
    folder().files.insert(path);
    return path;
}

std::string writeFuzzFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = fuzzFilePath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

uint8_t FuzzInput::takeByte()
{
    if (size == 0)
        return 0;
    const uint8_t value = *data;
    ++data;
    --size;
    return value;
}

uint16_t FuzzInput::takeUInt16()
{
    const uint8_t low = takeByte();
    return uint16_t(low | (takeByte() << 8));
}
