// The PNG of the ray-cast image. DevIL encodes into a file the program opened
// itself: a numbered file is created exclusively, so two saves can never take
// the same name, and a named file is written beside its target and renamed
// over it, so a failed save never leaves half a picture.

#include "app/ImageSaving.h"

#include <IL/il.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/AppState.h"
#include "render/gl/PreciseRays.h"

// 1 where a ray entered the volume in the last render, kept from that render
// so a later change of view or option does not change the saved alpha.
static std::vector<unsigned char> rayImageCoverage;

void keepRayImageCoverage()
{
    const size_t pixels = size_t(windowSize) * windowSize;
    rayImageCoverage.resize(pixels);
    if (enablePreciseRays != 0) {
        // Precise rays are cast from the camera, not from the read-back
        // box; their own coverage says which pixels cast a ray.
        const std::vector<unsigned char>& coverage = currentPreciseRays().coverage;
        for (size_t i = 0; i < pixels; ++i)
            rayImageCoverage[i] = coverage[i] != 0 ? 1 : 0;
        return;
    }
    for (size_t i = 0; i < pixels; ++i)
        rayImageCoverage[i] = entryBuffer[i * 4 + 3] != 0 ? 1 : 0;
}

std::vector<unsigned char> rayImagePixels()
{
    if (rayImageCoverage.empty())
        keepRayImageCoverage();
    std::vector<unsigned char> pixels(size_t(windowSize) * windowSize * 4);
    for (int row = 0; row < windowSize; ++row) {
        // frameBuffer and entryBuffer keep the bottom row first.
        const int sourceRow = windowSize - 1 - row;
        for (int column = 0; column < windowSize; ++column) {
            const size_t source = size_t(sourceRow) * windowSize + column;
            unsigned char* target = &pixels[(size_t(row) * windowSize + column) * 4];
            target[0] = frameBuffer[source * 3];
            target[1] = frameBuffer[source * 3 + 1];
            target[2] = frameBuffer[source * 3 + 2];
            target[3] = rayImageCoverage[source] != 0 ? 255 : 0;
        }
    }
    return pixels;
}

namespace {

// Encodes the image into an open file; false when DevIL reports a failure.
bool writePng(FILE* file, std::string& reason)
{
    std::vector<unsigned char> pixels = rayImagePixels();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    // The pixels are top row first; DevIL is told so, whatever origin the
    // program set for itself, and writes the rows in that order.
    bool written = ilTexImage(windowSize, windowSize, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data()) == IL_TRUE;
    if (written) {
        ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
        written = ilSaveF(IL_PNG, file) != 0;
    }
    ILenum error = ilGetError();
    if (!written)
        reason = "the PNG encoder failed (DevIL error " + std::to_string(unsigned(error)) + ")";
    while (error != IL_NO_ERROR)
        error = ilGetError();
    ilDeleteImages(1, &image);
    return written;
}

bool finishFile(FILE* file, bool written, std::string& reason)
{
    if (std::fflush(file) != 0 && written) {
        reason = std::strerror(errno);
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        reason = std::strerror(errno);
        written = false;
    }
    return written;
}

void reportFailure(const std::string& path, const std::string& reason)
{
    std::cerr << path << ": cannot save the image: " << reason << std::endl;
}

} // namespace

std::string absolutePath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

bool saveRayImage(const std::string& path)
{
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        reportFailure(path, std::strerror(errno));
        return false;
    }
    std::string reason;
    bool written = writePng(file, reason);
    written = finishFile(file, written, reason);
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        written = false;
    }
    if (!written) {
        std::remove(temporary.c_str());
        reportFailure(path, reason);
    }
    return written;
}

std::string nextImageFileName(const std::string& folder)
{
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    for (int number = 1; number <= 9999; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "lumora-%04d.png", number);
        if (access((prefix + name).c_str(), F_OK) != 0 && errno == ENOENT)
            return prefix + name;
    }
    return std::string();
}

bool saveRayImageToNextFile()
{
    if (!rayImageReady) {
        std::cerr << "Save Image: no ray-cast image yet; press \"Render Volume\" in a volume mode first" << std::endl;
        return false;
    }
    // Another program may take a name between the look-up and the creation;
    // the exclusive create then fails and the next name is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = nextImageFileName("");
        if (path.empty()) {
            std::cerr << "Save Image: lumora-0001.png to lumora-9999.png all exist in the working directory"
                      << std::endl;
            return false;
        }
        const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            reportFailure(path, std::strerror(errno));
            return false;
        }
        FILE* file = fdopen(descriptor, "wb");
        if (file == nullptr) {
            reportFailure(path, std::strerror(errno));
            close(descriptor);
            std::remove(path.c_str());
            return false;
        }
        std::string reason;
        bool written = writePng(file, reason);
        written = finishFile(file, written, reason);
        if (!written) {
            std::remove(path.c_str());
            reportFailure(path, reason);
            return false;
        }
        std::cout << "- Image saved to " << absolutePath(path) << std::endl;
        return true;
    }
    std::cerr << "Save Image: could not create a new lumora-NNNN.png in the working directory" << std::endl;
    return false;
}

void onSaveImage(int id)
{
    saveRayImageToNextFile();
}
