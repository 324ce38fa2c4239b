/*
 * Turns a headerless array of samples into a float volume. The layout is checked first against the
 * grid limits and then against the file's length, and only after that is memory taken for the
 * samples. They are read and decoded in chunks into a local vector, which reaches the volume once
 * the last chunk is in. The length check, the reads and the decoder take the sample size from one
 * function, so they agree on where each sample starts.
 */
#include "volume/RawReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "base/RegularFile.h"

namespace {

// Decodes one sample from its bytes in the given order, independent of the
// host's own byte order.
float decodeSample(const unsigned char* bytes, RawSampleType type, ByteOrder order)
{
    int size = rawSampleBytes(type);
    uint32_t bits = 0;
    for (int i = 0; i < size; ++i) {
        // The bytes 34 12 (hex) get shifts 0 and 8 in little order, giving 0x1234, and shifts 8
        // and 0 in big order, giving 0x3412.
        int shift = order == ByteOrder::Little ? 8 * i : 8 * (size - 1 - i);
        bits |= uint32_t(bytes[i]) << shift;
    }
    switch (type) {
    case RawSampleType::UInt8:
        return float(uint8_t(bits));
    case RawSampleType::Int8:
        return float(int8_t(uint8_t(bits)));
    case RawSampleType::UInt16:
        return float(uint16_t(bits));
    case RawSampleType::Int16:
        // The signed step restores the sign: the bits 0xFFFE become -2, where the unsigned value
        // would be 65534.
        return float(int16_t(uint16_t(bits)));
    case RawSampleType::Float32: {
        float value;
        // Copies the bit pattern, since a cast would convert the number: 0x3F800000 must give 1.0,
        // not 1065353216.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
    return 0.0f;
}

} // namespace

int rawSampleBytes(RawSampleType type)
{
    switch (type) {
    case RawSampleType::UInt8:
    case RawSampleType::Int8:
        return 1;
    case RawSampleType::UInt16:
    case RawSampleType::Int16:
        return 2;
    case RawSampleType::Float32:
        return 4;
    }
    return 1;
}

const char* rawSampleTypeName(RawSampleType type)
{
    switch (type) {
    case RawSampleType::UInt8:
        return "uint8";
    case RawSampleType::Int8:
        return "int8";
    case RawSampleType::UInt16:
        return "uint16";
    case RawSampleType::Int16:
        return "int16";
    case RawSampleType::Float32:
        return "float32";
    }
    return "?";
}

bool parseRawSampleType(const std::string& text, RawSampleType& type)
{
    struct Name {
        const char* longName;
        const char* shortName;
        RawSampleType type;
    };
    static const Name names[] = {{"uint8", "u8", RawSampleType::UInt8},     {"int8", "s8", RawSampleType::Int8},
                                 {"uint16", "u16", RawSampleType::UInt16},  {"int16", "s16", RawSampleType::Int16},
                                 {"float32", "f32", RawSampleType::Float32}};
    // Names must match exactly, including case; with no match, type keeps the caller's value.
    for (const Name& name : names) {
        if (text == name.longName || text == name.shortName) {
            type = name.type;
            return true;
        }
    }
    return false;
}

bool readRawVolume(const std::string& path, const RawLayout& layout, ScalarVolume& volume, std::string& error)
{
    // Cleared before the first check, so an early return cannot leave an earlier scan in it.
    volume = ScalarVolume();
    if (!checkDatDimensions(path, layout.width, layout.height, layout.depth, error))
        return false;
    uint64_t actual = 0;
    std::FILE* file = openRegularFile(path, actual, error);
    if (!file)
        return false;
    // The dimension check has capped the product at INT_MAX, so it cannot overflow here and each
    // side fits the int casts below.
    uint64_t count = uint64_t(layout.width) * uint64_t(layout.height) * uint64_t(layout.depth);
    int sampleBytes = rawSampleBytes(layout.type);
    uint64_t needed = layout.headerBytes + count * uint64_t(sampleBytes);
    // For example, 4 x 4 x 2 uint16 samples after a 16-byte header need 16 + 32 * 2 = 80 bytes.
    if (actual != needed) {
        error = path + ": file has " + std::to_string(actual) + " bytes, but " + std::to_string(layout.width) + " x "
            + std::to_string(layout.height) + " x " + std::to_string(layout.depth) + " " + rawSampleTypeName(layout.type)
            + " samples after a " + std::to_string(layout.headerBytes) + "-byte header need " + std::to_string(needed)
            + " bytes";
        std::fclose(file);
        return false;
    }
    if (layout.headerBytes > 0 && ::fseeko(file, off_t(layout.headerBytes), SEEK_SET) != 0) {
        error = path + ": cannot skip the " + std::to_string(layout.headerBytes) + "-byte header: " + std::strerror(errno);
        std::fclose(file);
        return false;
    }

    std::vector<float> values(count);
    std::vector<unsigned char> chunk(size_t(sampleBytes) * 65536);
    uint64_t done = 0;
    while (done < count) {
        // The last chunk may be shorter: 100000 samples are read as 65536 and then 34464.
        size_t wanted = size_t(std::min<uint64_t>(65536, count - done));
        // With the sample size as the item size, fread counts whole samples, so got can be
        // compared with wanted directly.
        size_t got = std::fread(chunk.data(), size_t(sampleBytes), wanted, file);
        if (got != wanted) {
            error = path + ": read failed after " + std::to_string(done + got) + " of " + std::to_string(count) + " samples";
            std::fclose(file);
            return false;
        }
        for (size_t i = 0; i < got; ++i)
            values[done + i] = decodeSample(&chunk[i * size_t(sampleBytes)], layout.type, layout.byteOrder);
        done += got;
    }
    std::fclose(file);
    volume.width = int(layout.width);
    volume.height = int(layout.height);
    volume.depth = int(layout.depth);
    // Swapping hands over the buffer without copying the samples.
    volume.values.swap(values);
    return true;
}
