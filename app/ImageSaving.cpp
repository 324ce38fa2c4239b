// The ray-cast image as a PNG: the pixels laid out (render/RayImageFile),
// encoded in memory (app/PngEncoding) and written through the one
// temporary-and-rename writer (render/RayImageFile, base/AtomicWrite).

#include "app/ImageSaving.h"

#include <cstdlib>
#include <iostream>

#include "state/AppState.h"
#include "app/LiveView.h"
#include "app/PngEncoding.h"
#include "render/RayImageFile.h"
#include "views/RayCaster.h"

// 0 means the image in the window is encoded as it stands; another side makes encodeRayImage cast
// a new picture.
int imageSaveSize = 0;

std::vector<unsigned char> rayImagePixels()
{
    // frameAlpha is cast with frameBuffer (default and precise rays alike),
    // so the two always belong to the same image.
    return rayImageRgba(frameBuffer, frameAlpha, windowSize, windowSize);
}

namespace {

void reportFailure(const std::string& path, const std::string& reason)
{
    std::cerr << path << ": cannot save the image: " << reason << std::endl;
}

// The writer's "<path>: <reason>" as "<path>: cannot save the image: <reason>".
void reportWriteFailure(const std::string& path, const std::string& error)
{
    // With the path a.png, the error "a.png: disk full" loses its first 7 characters, so the path
    // is not printed twice. An error without that prefix is passed on whole.
    const std::string prefix = path + ": ";
    reportFailure(path, error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error);
}

// Both kinds of save come through here before they write, so a refused size or a failed cast
// leaves the target file untouched. With a 768 window, sides 0 and 768 reuse the cached pixels,
// while 2048 is cast again.
bool encodeRayImage(std::string& png, std::string& reason)
{
    const int side = imageSaveSize;
    if (side <= 0 || side == windowSize)
        return encodePng(rayImagePixels(), windowSize, windowSize, png, reason);
    // Checked before casting, so an out-of-range side costs no rendering time or memory.
    if (side < minImageSaveSize || side > maxImageSaveSize) {
        reason = "the picture size " + std::to_string(side) + " is not from " + std::to_string(minImageSaveSize) +
                 " to " + std::to_string(maxImageSaveSize);
        return false;
    }
    std::cout << "- Casting the picture at " << side << " x " << side << " ..." << std::endl;
    std::vector<unsigned char> rgb, alpha;
    if (!castStillPicture(side, rgb, alpha)) {
        reason = "no ray-cast picture at " + std::to_string(side) + " x " + std::to_string(side) +
                 " (no volume mode or no transfer tables)";
        return false;
    }
    return encodePng(rayImageRgba(rgb.data(), alpha.data(), side, side), side, side, png, reason);
}

} // namespace

// realpath resolves only a path that exists, so call this after the file is written; otherwise the
// path comes back as given. The buffer it allocates is copied and then freed here.
std::string absolutePath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// The caller must have checked rayImageReady; this function encodes whatever the frame buffers
// hold.
bool saveRayImage(const std::string& path)
{
    std::string png, reason;
    if (!encodeRayImage(png, reason)) {
        reportFailure(path, reason);
        return false;
    }
    std::string error;
    if (!writeImageFile(path, png, error)) {
        reportWriteFailure(path, error);
        return false;
    }
    return true;
}

void reportNoImageToSave()
{
    if (frameInProgress())
        std::cerr << "Save Image: the image is still being cast (it refines in the window); save it once it is "
                     "finished, or press Esc to stop it"
                  << std::endl;
    else
        std::cerr << "Save Image: no ray-cast image yet; press \"Render Volume\" in a volume mode first" << std::endl;
}

// The file name is settled by the writer after encoding, so a slow cast does not tie up a number
// that another save could take meanwhile.
bool saveRayImageToNextFile()
{
    if (!rayImageReady) {
        reportNoImageToSave();
        return false;
    }
    std::string png, reason;
    if (!encodeRayImage(png, reason)) {
        reportFailure("Save Image", reason);
        return false;
    }
    std::string path, error;
    if (!writeNumberedImageFile("", png, path, error)) {
        // An empty path means there is no file name to put in the message, so it names the command
        // instead.
        if (path.empty())
            std::cerr << "Save Image: " << error << std::endl;
        else
            reportWriteFailure(path, error);
        return false;
    }
    std::cout << "- Image saved to " << absolutePath(path) << std::endl;
    return true;
}

void onSaveImage(int id)
{
    saveRayImageToNextFile();
}
