// Writes a small data set for the end-to-end tests. The volume is a bright
// ball in a dim ramp along x, so slices show a disc over a gradient.
//  - <file>.dat: three little-endian 16-bit sizes, then the samples, x fastest.
//  - <file>.nii: a NIfTI-1 file written by hand (348-byte header, 4 bytes of
//    extension flag, signed 16-bit samples from -200 for the ramp's start to
//    1000 in the ball) whose voxels are twice as long along z as along x and y,
//    so the viewer has to resample it to cubic voxels.
//
// Usage: lumora_e2e_volume <file> <width> <height> <depth>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void putAt(std::vector<unsigned char>& bytes, size_t offset, unsigned value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + size_t(i)] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

static void putFloatAt(std::vector<unsigned char>& bytes, size_t offset, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putAt(bytes, offset, bits, 4);
}

static void putShort(std::vector<unsigned char>& bytes, unsigned value)
{
    bytes.push_back(static_cast<unsigned char>(value & 0xff));
    bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <file> <width> <height> <depth>\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int depth = std::atoi(argv[4]);
    if (width < 1 || height < 1 || depth < 1 || width > 512 || height > 512 || depth > 512) {
        std::fprintf(stderr, "%s: sizes must be 1 to 512\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const bool nifti = name.size() > 4 && name.compare(name.size() - 4, 4, ".nii") == 0;
    // Along z a NIfTI voxel is 2 long, so the ball keeps its shape in space.
    const double zLength = nifti ? 2.0 : 1.0;
    std::vector<unsigned char> bytes;
    if (nifti) {
        bytes.assign(352, 0);
        putAt(bytes, 0, 348, 4);                      // sizeof_hdr
        const int dims[8] = {3, width, height, depth, 1, 1, 1, 1};
        for (int i = 0; i < 8; ++i)
            putAt(bytes, 40 + 2 * i, unsigned(dims[i]), 2);
        putAt(bytes, 70, 4, 2);                       // datatype: signed 16-bit
        putAt(bytes, 72, 16, 2);                      // bitpix
        const float pixdim[8] = {1.0f, 1.0f, 1.0f, float(zLength), 1.0f, 1.0f, 1.0f, 1.0f};
        for (int i = 0; i < 8; ++i)
            putFloatAt(bytes, 76 + 4 * i, pixdim[i]);
        putFloatAt(bytes, 108, 352.0f);               // vox_offset
        putFloatAt(bytes, 112, 1.0f);                 // scl_slope
        bytes[123] = 10;                              // xyzt_units: millimetres
        const char magic[4] = {'n', '+', '1', '\0'};
        std::copy(magic, magic + 4, bytes.begin() + 344);
    } else {
        putShort(bytes, unsigned(width));
        putShort(bytes, unsigned(height));
        putShort(bytes, unsigned(depth));
    }
    const double radius = 0.35 * std::min(double(width), std::min(double(height), depth * zLength));
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double dx = x - (width - 1) / 2.0, dy = y - (height - 1) / 2.0;
                double dz = (z - (depth - 1) / 2.0) * zLength;
                bool inside = std::sqrt(dx * dx + dy * dy + dz * dz) <= radius;
                double ramp = double(x) / std::max(1, width - 1);
                if (nifti) {
                    int value = inside ? 1000 : int(-200 + 300.0 * ramp);
                    putShort(bytes, unsigned(value) & 0xffffu);
                } else {
                    putShort(bytes, inside ? 3500u : unsigned(400 + 1200.0 * ramp));
                }
            }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "%s: could not write the file\n", argv[1]);
        return 1;
    }
    return 0;
}
