#pragma once
// Reading a headerless ("raw") scan: the caller gives the dimensions, the
// sample type, the byte order and how many leading header bytes to skip. The
// file must then be exactly that long; anything else means the settings are
// wrong, and the reader says how long it is and how long it should be.

#include <cstdint>
#include <string>

#include "volume/ScalarVolume.h"

enum class RawSampleType { UInt8, Int8, UInt16, Int16, Float32 };
enum class ByteOrder { Little, Big };

struct RawLayout {
    int64_t width = 0;
    int64_t height = 0;
    int64_t depth = 0;
    RawSampleType type = RawSampleType::UInt16;
    ByteOrder byteOrder = ByteOrder::Little;
    uint64_t headerBytes = 0;
};

int rawSampleBytes(RawSampleType type);
const char* rawSampleTypeName(RawSampleType type);
// Accepts "uint8", "int8", "uint16", "int16", "float32" and the short forms
// "u8", "s8", "u16", "s16", "f32".
bool parseRawSampleType(const std::string& text, RawSampleType& type);

// Fills volume with the file's samples converted to float. On failure error
// names the file and the reason and volume is left empty.
bool readRawVolume(const std::string& path, const RawLayout& layout, ScalarVolume& volume, std::string& error);
