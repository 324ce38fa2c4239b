#pragma once
// Saving the ray-cast image as a PNG: frameBuffer's colour unpremultiplied
// by frameAlpha, the ray's accumulated opacity in accumulate mode and 255
// where a sample contributed in MIP and average (0 where none did), top row
// first as image files are (render/RayImageFile has the pixel rule). Where
// and how the bytes are written is render/RayImageFile's rule.

#include <string>
#include <vector>

#include "render/RayImageFile.h"

// The side of a saved picture in pixels: 0 (or the window's 768) saves the
// image on screen; another size casts the same view again at that size
// (views/RayCaster castStillPicture), with the same options. Set by --size
// and by the "Size" list beside "Save Image". From 16 to maxImageSaveSize.
extern int imageSaveSize;
const int minImageSaveSize = 16;
const int maxImageSaveSize = 4096;

// The image as RGBA bytes, top row first: pixel (column c, row r from the
// top) at ((r * 768) + c) * 4.
std::vector<unsigned char> rayImagePixels();
// Writes the image to path, replacing a file that is there (through a
// temporary file and a rename; through a link to its target; directly into
// a device or FIFO). False with the reason on standard error.
bool saveRayImage(const std::string& path);
// Why there is nothing to save, on standard error: a frame still being cast
// (its image is not complete; the last complete one is gone under it), or
// no image cast yet.
void reportNoImageToSave();
// "Save Image" and the key s: writes the image to the next free numbered
// file of the working directory (never replacing one) and prints its path.
// Refused with a message while no image has been ray-cast.
bool saveRayImageToNextFile();
void onSaveImage(int id);
// The full path of an existing file, or path itself if it cannot be resolved.
std::string absolutePath(const std::string& path);
