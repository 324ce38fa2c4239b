// Writes a small .dat data set for the end-to-end test: three little-endian
// 16-bit sizes, then the samples, x fastest. The volume is a bright ball in
// a dim ramp along x, so slices show a disc over a gradient.
//
// Usage: lumora_e2e_volume <file> <width> <height> <depth>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
    std::vector<unsigned char> bytes;
    putShort(bytes, unsigned(width));
    putShort(bytes, unsigned(height));
    putShort(bytes, unsigned(depth));
    const double radius = 0.35 * std::min(width, std::min(height, depth));
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double dx = x - (width - 1) / 2.0, dy = y - (height - 1) / 2.0, dz = z - (depth - 1) / 2.0;
                bool inside = std::sqrt(dx * dx + dy * dy + dz * dz) <= radius;
                unsigned value = inside ? 3500u : unsigned(400 + 1200.0 * x / std::max(1, width - 1));
                putShort(bytes, value);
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
