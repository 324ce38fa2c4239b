#include "app/PngEncoding.h"

#include <IL/il.h>

bool encodePng(const std::vector<unsigned char>& rgba, int width, int height, std::string& png,
               std::string& reason)
{
    png.clear();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    std::vector<unsigned char> pixels = rgba; // DevIL takes a non-const pointer
    bool encoded = ilTexImage(ILuint(width), ILuint(height), 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data()) == IL_TRUE;
    if (encoded) {
        // The pixels are top row first; DevIL is told so, whatever origin
        // the program set for itself, and writes the rows in that order.
        ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
        // Asked with no buffer, DevIL encodes once to tell the size.
        const ILuint size = ilSaveL(IL_PNG, nullptr, 0);
        encoded = size > 0;
        if (encoded) {
            png.resize(size);
            const ILuint written = ilSaveL(IL_PNG, &png[0], size);
            encoded = written > 0 && written <= size;
            png.resize(encoded ? written : 0);
        }
    }
    ILenum error = ilGetError();
    if (!encoded)
        reason = "the PNG encoder failed (DevIL error " + std::to_string(unsigned(error)) + ")";
    while (error != IL_NO_ERROR)
        error = ilGetError();
    ilDeleteImages(1, &image);
    return encoded;
}
