// The check of a DICOM file's element stream before the library reads it
// (volume/DicomStreamCheck.h).
//
// Sections:
//   helpers        tagText, at, value representations (hasLongLength,
//                  isKnownVr, numberSize)
//   facts          ImageFacts, OverlayFacts: what the walk collects
//   StreamWalker   the walk over the elements and its checks
//   entry          checkDicomStream

#include "volume/DicomStreamCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <vector>

#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmVR.h>

#include "base/RegularFile.h"

namespace {

const uint32_t undefinedLength = 0xffffffffu;
const int deepestNesting = 32;
// Compressed pixel data may announce at most this many times its own size
// (plus the slack below) once decoded.
const uint64_t largestCompressionRatio = 1024;
const uint64_t compressionSlack = uint64_t(4) << 20;

enum class Syntax { ExplicitLittle, ImplicitLittle, ExplicitBig };

std::string tagText(uint16_t group, uint16_t element)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%04x,%04x)", group, element);
    return text;
}

std::string at(uint64_t position) { return " at byte " + std::to_string(position); }

// The image description found in the top-level data set.
struct ImageFacts {
    int64_t rows = 0;
    int64_t columns = 0;
    int64_t bitsAllocated = 0;
    int64_t samplesPerPixel = 1;
    int64_t frames = 1;
    bool pixelData = false;
    bool compressedPixels = false;
    uint64_t pixelBytes = 0;     // uncompressed: the value length
    uint64_t fragments = 0;      // compressed: items after the offset table
    uint64_t fragmentBytes = 0;
};

// One overlay plane (groups 6000 to 601e): GDCM unpacks its bits into rows x
// columns x frames bytes, whatever the data holds.
struct OverlayFacts {
    int64_t rows = 0;
    int64_t columns = 0;
    int64_t frames = 1;
    bool data = false;
    uint64_t dataBytes = 0;
    // An element of the plane that GDCM does not take once the plane has
    // data (it asserts); 0 when none.
    uint16_t untaken = 0;
};

// Two-byte value representations that take a four-byte length after two
// reserved bytes in explicit syntaxes.
bool hasLongLength(const char* vr)
{
    static const char* const names[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UN", "UR", "UT", "SV", "UV"};
    for (const char* name : names)
        if (std::memcmp(vr, name, 2) == 0)
            return true;
    return false;
}

bool isKnownVr(const char* vr)
{
    static const char* const names[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                        "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    if (hasLongLength(vr))
        return true;
    for (const char* name : names)
        if (std::memcmp(vr, name, 2) == 0)
            return true;
    return false;
}

// The size of one number of a binary value representation, 0 for text and
// bytes.
uint32_t numberSize(const char* vr)
{
    static const struct {
        const char* name;
        uint32_t size;
    } sizes[] = {{"US", 2}, {"SS", 2}, {"OW", 2}, {"UL", 4}, {"SL", 4}, {"FL", 4}, {"AT", 4}, {"OF", 4},
                 {"OL", 4}, {"FD", 8}, {"OD", 8}, {"SV", 8}, {"UV", 8}, {"OV", 8}};
    for (const auto& entry : sizes)
        if (std::memcmp(vr, entry.name, 2) == 0)
            return entry.size;
    return 0;
}

class StreamWalker {
public:
    StreamWalker(std::FILE* file, uint64_t size, std::string& reason, std::string* series)
        : file_(file), size_(size), reason_(reason), series_(series)
    {
    }

    bool walk()
    {
        unsigned char preamble[132];
        if (!read(preamble, sizeof preamble) || std::memcmp(preamble + 128, "DICM", 4) != 0)
            return fail("not a DICOM file (no \"DICM\" after the 128-byte preamble)");
        // The meta group is always explicit little endian.
        while (position_ + 2 <= size_) {
            unsigned char group[2];
            if (!peek(group, 2))
                return false;
            if ((group[0] | group[1] << 8) != 0x0002)
                break;
            if (!element(size_, Syntax::ExplicitLittle, 0, true))
                return false;
        }
        if (!syntaxKnown_)
            return fail("no transfer syntax in the file meta information");
        // GDCM reads meta elements until one of another group comes, and
        // asserts when the file ends first.
        if (position_ >= size_)
            return fail("the file ends after its file meta information, with no data set");
        if (!dataSet(size_, false, syntax_, 0, true))
            return false;
        return checkImage();
    }

private:
    std::FILE* file_;
    uint64_t size_;
    std::string& reason_;
    std::string* series_;
    uint64_t position_ = 0;
    Syntax syntax_ = Syntax::ExplicitLittle;
    bool syntaxKnown_ = false;
    bool compressed_ = false;
    bool rle_ = false;
    ImageFacts facts_;
    OverlayFacts overlays_[16];
    bool positions_ = false;     // an Image Position anywhere (also in functional groups)
    bool functionalGroups_ = false;  // shared or per-frame functional groups (an enhanced file)
    bool planeOrientation_ = false;  // an Image Orientation of 6 values in their Plane Orientation Sequence
    std::vector<uint32_t> openSequences_;
    bool intercept_ = false;  // a Rescale Intercept in the top-level data set
    bool slope_ = false;      // a Rescale Slope there
    bool orientations_ = false;  // an Image Orientation anywhere

    bool fail(const std::string& reason)
    {
        reason_ = reason;
        return false;
    }

    bool read(void* bytes, uint64_t count)
    {
        if (count > size_ - position_ || std::fread(bytes, 1, size_t(count), file_) != count)
            return fail("the file ends" + at(size_) + " inside an element header");
        position_ += count;
        return true;
    }

    bool seekTo(uint64_t position)
    {
        if (::fseeko(file_, off_t(position), SEEK_SET) != 0)
            return fail("cannot seek to byte " + std::to_string(position));
        position_ = position;
        return true;
    }

    bool peek(void* bytes, uint64_t count)
    {
        uint64_t start = position_;
        return read(bytes, count) && seekTo(start);
    }

    static uint16_t number16(const unsigned char* bytes, bool big)
    {
        return big ? uint16_t(bytes[0] << 8 | bytes[1]) : uint16_t(bytes[0] | bytes[1] << 8);
    }

    static uint32_t number32(const unsigned char* bytes, bool big)
    {
        return big ? uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]
                   : uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
    }

    // Reads the tag and length of an item, item end or sequence end.
    bool itemHeader(uint64_t end, Syntax syntax, uint16_t& group, uint16_t& element, uint32_t& length)
    {
        if (end - position_ < 8)
            return fail("an item header is cut off" + at(position_));
        unsigned char bytes[8];
        if (!read(bytes, 8))
            return false;
        bool big = syntax == Syntax::ExplicitBig;
        group = number16(bytes, big);
        element = number16(bytes + 2, big);
        length = number32(bytes + 4, big);
        return true;
    }

    // The elements of a data set up to end, or, for an item of undefined
    // length, up to its item end marker (which must come before end).
    bool dataSet(uint64_t end, bool untilItemEnd, Syntax syntax, int depth, bool top)
    {
        while (true) {
            if (position_ == end) {
                if (untilItemEnd)
                    return fail("an item has no end marker before byte " + std::to_string(end));
                return true;
            }
            if (untilItemEnd) {
                unsigned char tag[4];
                if (end - position_ < 8)
                    return fail("an element header is cut off" + at(position_));
                if (!peek(tag, 4))
                    return false;
                bool big = syntax == Syntax::ExplicitBig;
                if (number16(tag, big) == 0xfffe && number16(tag + 2, big) == 0xe00d) {
                    uint16_t group, element;
                    uint32_t length;
                    if (!itemHeader(end, syntax, group, element, length))
                        return false;
                    if (length != 0)
                        return fail("an item end marker with length " + std::to_string(length) + at(position_ - 8));
                    return true;
                }
            }
            if (!element(end, syntax, depth, top))
                return false;
        }
    }

    // A sequence of the element tag, remembered while its items are walked.
    bool nestedSequence(uint32_t tag, uint64_t end, bool undefined, Syntax syntax, int depth)
    {
        openSequences_.push_back(tag);
        const bool passed = sequence(end, undefined, syntax, depth);
        openSequences_.pop_back();
        return passed;
    }

    bool element(uint64_t end, Syntax syntax, int depth, bool top)
    {
        uint64_t start = position_;
        if (end - position_ < 8)
            return fail("an element header is cut off" + at(position_));
        bool big = syntax == Syntax::ExplicitBig;
        unsigned char header[8];
        if (!read(header, 4))
            return false;
        uint16_t group = number16(header, big);
        uint16_t number = number16(header + 2, big);
        std::string tag = tagText(group, number);
        if (group == 0xfffe)
            return fail("item marker " + tag + " where an element belongs" + at(start));
        char vr[2] = {'?', '?'};
        uint32_t length = 0;
        if (syntax == Syntax::ImplicitLittle) {
            if (!read(header + 4, 4))
                return false;
            length = number32(header + 4, false);
        } else {
            if (!read(header + 4, 2))
                return false;
            std::memcpy(vr, header + 4, 2);
            if (!isKnownVr(vr))
                return fail("element " + tag + at(start) + " has an unknown value representation");
            if (hasLongLength(vr)) {
                if (end - position_ < 6)
                    return fail("element " + tag + at(start) + " is cut off");
                unsigned char longLength[6];
                if (!read(longLength, 6))
                    return false;
                // GDCM asserts when the two reserved bytes are not zero.
                if (longLength[0] != 0 || longLength[1] != 0)
                    return fail("element " + tag + at(start) + " has reserved bytes that are not zero");
                length = number32(longLength + 2, big);
            } else {
                if (!read(header + 6, 2))
                    return false;
                length = number16(header + 6, big);
            }
        }
        bool explicitVr = syntax != Syntax::ImplicitLittle;
        const uint32_t tagValue = uint32_t(group) << 16 | number;
        if (top && group == 0x5200 && (number == 0x9229 || number == 0x9230))
            functionalGroups_ = true;
        bool isPixelData = group == 0x7fe0 && number == 0x0010;
        bool isSequence = explicitVr && std::memcmp(vr, "SQ", 2) == 0;
        bool isUnknown = !explicitVr || std::memcmp(vr, "UN", 2) == 0;
        // An element of unknown type holding items is a sequence in
        // implicit little endian; GDCM reads it as one.
        Syntax itemSyntax = explicitVr && !isUnknown ? syntax : Syntax::ImplicitLittle;

        if (length == undefinedLength) {
            if (isPixelData) {
                if (!compressed_ || depth > 0 || !explicitVr)
                    return fail("pixel data of undefined length" + at(start) + " in an uncompressed transfer syntax");
                // GDCM asserts on fragments of any other type.
                if (std::memcmp(vr, "OB", 2) != 0 && std::memcmp(vr, "OW", 2) != 0 && std::memcmp(vr, "UN", 2) != 0)
                    return fail("compressed pixel data" + at(start) + " of type " + std::string(vr, 2)
                                + " (only OB, OW or UN hold fragments)");
                return fragments(end, top);
            }
            if (!isSequence && !isUnknown)
                return fail("element " + tag + at(start) + " has an undefined length, which only sequences may have");
            return nestedSequence(tagValue, end, true, itemSyntax, depth + 1);
        }
        if (length > end - position_)
            return fail("element " + tag + at(start) + " announces " + std::to_string(length) + " bytes, but only "
                        + std::to_string(end - position_) + " are left");
        uint64_t valueEnd = position_ + length;
        if (explicitVr) {
            uint32_t size = numberSize(vr);
            if (size > 0 && length % size != 0)
                return fail("element " + tag + at(start) + " of type " + std::string(vr, 2) + " has " + std::to_string(length)
                            + " bytes, not a multiple of " + std::to_string(size));
        }
        if (explicitVr && !typeMatchesDictionary(group, number, vr))
            return fail("element " + tag + at(start) + " has value representation " + std::string(vr, 2)
                        + ", which its definition does not allow");
        if (!valueCount(group, number, length, start))
            return false;
        if (isPixelData && compressed_ && depth == 0)
            return fail("compressed pixel data" + at(start) + " has a defined length instead of fragments");
        if (isSequence)
            return nestedSequence(tagValue, valueEnd, false, itemSyntax, depth + 1);
        if (isUnknown && length >= 8 && !isPixelData) {
            unsigned char first[4];
            if (!peek(first, 4))
                return false;
            bool itemBig = itemSyntax == Syntax::ExplicitBig;
            if (number16(first, itemBig) == 0xfffe && number16(first + 2, itemBig) == 0xe000)
                return nestedSequence(tagValue, valueEnd, false, itemSyntax, depth + 1);
        }
        if (top && !value(group, number, length, big, start))
            return false;
        if (isPixelData && depth == 0 && top) {
            facts_.pixelData = true;
            facts_.pixelBytes = length;
        }
        return seekTo(valueEnd);
    }

    // GDCM reads the elements it knows through typed attributes, which assert
    // that the file's value representation is one the dictionary allows for
    // the tag. Private tags and UN (type unknown to the writer) are not
    // checked.
    static bool typeMatchesDictionary(uint16_t group, uint16_t number, const char* vr)
    {
        if (group % 2 != 0 || std::memcmp(vr, "UN", 2) == 0)
            return true;
        const char text[3] = {vr[0], vr[1], '\0'};
        const gdcm::DictEntry& entry = gdcm::Global::GetInstance().GetDicts().GetDictEntry(gdcm::Tag(group, number));
        const gdcm::VR known = entry.GetVR();
        if (known == gdcm::VR::INVALID || known == gdcm::VR::UN)
            return true;
        return known.Compatible(gdcm::VR(gdcm::VR::GetVRType(text)));
    }

    // The number of values of the geometry GDCM reads with fixed counts:
    // Image Position 3, Image Orientation 6, Pixel Spacing 2 (it asserts on
    // others). Also the retired ACR-NEMA Recognition Code, whose text it
    // asserts on.
    bool valueCount(uint16_t group, uint16_t number, uint32_t length, uint64_t start)
    {
        int expected = 0;
        if (group == 0x0020 && number == 0x0032)
            expected = 3;
        else if (group == 0x0020 && number == 0x0037)
            expected = 6;
        else if (group == 0x0028 && number == 0x0030)
            expected = 2;
        if (group == 0x0020 && number == 0x0032)
            positions_ = true;
        if (group == 0x0020 && number == 0x0037)
            orientations_ = true;
        bool recognition = group == 0x0008 && number == 0x0010;
        // A Rescale Slope of 0 in a functional group (GDCM takes 1 for one
        // at the top level) makes GDCM assert.
        const bool nestedSlope = group == 0x0028 && number == 0x1053 && !openSequences_.empty();
        if (nestedSlope) {
            if (length > 64)
                return fail(tagText(group, number) + at(start) + " is " + std::to_string(length) + " bytes long");
            std::string text(length, '\0');
            const uint64_t valueStart = position_;
            if (length > 0 && (!read(&text[0], length) || !seekTo(valueStart)))
                return false;
            const double slope = std::strtod(text.c_str(), nullptr);
            if (!(slope != 0.0) || !std::isfinite(slope))
                return fail("Rescale Slope " + tagText(group, number) + at(start) + " in a functional group is 0 or not a number");
            return true;
        }
        if ((expected == 0 && !recognition) || length == 0)
            return true;
        if (length > 1024)
            return fail(tagText(group, number) + at(start) + " is " + std::to_string(length) + " bytes long");
        std::string text(length, '\0');
        uint64_t valueStart = position_;
        if (!read(&text[0], length) || !seekTo(valueStart))
            return false;
        if (recognition) {
            if (text.compare(0, 8, "ACR-NEMA") != 0 && text.compare(0, 7, "ACRNEMA") != 0
                && text.compare(0, 8, "MIPS 2.0") != 0)
                return fail("Recognition Code " + tagText(group, number) + at(start) + " is not an ACR-NEMA one");
            return true;
        }
        int values = 1;
        for (char c : text)
            values += c == '\\';
        if (values != expected)
            return fail(tagText(group, number) + at(start) + " holds " + std::to_string(values) + " values, not "
                        + std::to_string(expected));
        auto open = [this](uint32_t tag) {
            return std::find(openSequences_.begin(), openSequences_.end(), tag) != openSequences_.end();
        };
        if (group == 0x0020 && number == 0x0037 && open(0x00209116) && (open(0x52009229) || open(0x52009230)))
            planeOrientation_ = true;
        return true;
    }

    // Items of a sequence, up to end (defined length) or its end marker.
    bool sequence(uint64_t end, bool undefined, Syntax syntax, int depth)
    {
        if (depth > deepestNesting)
            return fail("sequences nested deeper than " + std::to_string(deepestNesting) + at(position_));
        while (true) {
            if (!undefined && position_ == end)
                return true;
            uint64_t start = position_;
            uint16_t group, number;
            uint32_t length;
            if (!itemHeader(end, syntax, group, number, length))
                return false;
            if (group == 0xfffe && number == 0xe0dd) {
                if (!undefined || length != 0)
                    return fail("a misplaced sequence end marker" + at(start));
                return true;
            }
            if (group != 0xfffe || number != 0xe000)
                return fail("a sequence holds " + tagText(group, number) + " where an item belongs" + at(start));
            if (length == undefinedLength) {
                if (!dataSet(end, true, syntax, depth, false))
                    return false;
                continue;
            }
            if (length > end - position_)
                return fail("an item" + at(start) + " announces " + std::to_string(length) + " bytes, but only "
                            + std::to_string(end - position_) + " are left");
            if (!dataSet(position_ + length, false, syntax, depth, false))
                return false;
        }
    }

    // The fragments of compressed pixel data: the offset table, then at
    // least one fragment per frame, then the sequence end marker.
    bool fragments(uint64_t end, bool top)
    {
        uint64_t count = 0, bytes = 0;
        while (true) {
            uint64_t start = position_;
            uint16_t group, number;
            uint32_t length;
            // Fragments are little endian in every compressed syntax.
            if (!itemHeader(end, Syntax::ExplicitLittle, group, number, length))
                return false;
            if (group == 0xfffe && number == 0xe0dd) {
                if (length != 0)
                    return fail("a sequence end marker with length " + std::to_string(length) + at(start));
                break;
            }
            if (group != 0xfffe || number != 0xe000)
                return fail("compressed pixel data holds " + tagText(group, number) + " where a fragment belongs"
                            + at(start));
            if (length == undefinedLength || length > end - position_)
                return fail("a pixel data fragment" + at(start) + " announces more bytes than the file has left");
            uint64_t fragmentEnd = position_ + length;
            if (rle_ && count > 0 && !rleHeader(length, start))
                return false;
            if (!seekTo(fragmentEnd))
                return false;
            if (count > 0)
                bytes += length;
            ++count;
        }
        if (top) {
            facts_.pixelData = true;
            facts_.compressedPixels = true;
            facts_.fragments = count > 0 ? count - 1 : 0;
            facts_.fragmentBytes = bytes;
        }
        return true;
    }

    // An RLE frame opens with 16 little-endian numbers: the segment count
    // (1 to 15) and the segments' offsets, the first 64 and each within the
    // fragment and after the one before. GDCM's decoder reads outside its
    // buffer when they are not.
    bool rleHeader(uint32_t length, uint64_t start)
    {
        unsigned char header[64];
        if (length < 64 || !read(header, 64))
            return fail("an RLE fragment" + at(start) + " is shorter than its 64-byte header");
        uint32_t segments = number32(header, false);
        uint32_t expected = uint32_t(facts_.samplesPerPixel) * uint32_t((facts_.bitsAllocated + 7) / 8);
        if (segments < 1 || segments > 15 || (expected > 0 && segments != expected))
            return fail("an RLE fragment" + at(start) + " has " + std::to_string(segments) + " segments");
        uint32_t previous = 0;
        for (uint32_t i = 0; i < segments; ++i) {
            uint32_t offset = number32(header + 4 + 4 * i, false);
            if ((i == 0 && offset != 64) || offset <= previous || offset >= length)
                return fail("an RLE fragment" + at(start) + " has segment offset " + std::to_string(offset)
                            + " outside its " + std::to_string(length) + " bytes");
            previous = offset;
        }
        return true;
    }

    // Reads the few top-level values the size check needs.
    bool value(uint16_t group, uint16_t number, uint32_t length, bool big, uint64_t start)
    {
        std::string tag = tagText(group, number);
        if (group == 0x0002 && number == 0x0010)
            return transferSyntax(length);
        if (group == 0x0028 && number == 0x1052)
            intercept_ = true;
        if (group == 0x0028 && number == 0x1053)
            slope_ = true;
        if (group == 0x0002 && number == 0x0000 && length == 4) {
            // GDCM reads the meta group as long as this says, and asserts
            // when the file ends first.
            unsigned char bytes[4];
            if (!read(bytes, 4))
                return false;
            const uint32_t groupLength = number32(bytes, false);
            if (groupLength > size_ - position_)
                return fail("the file meta group length " + std::to_string(groupLength) + at(start)
                            + " runs past the end of the file");
            return true;
        }
        if (group == 0x0020 && number == 0x000e && series_ != nullptr && length <= 64) {
            char text[65] = {};
            if (!read(text, length))
                return false;
            std::string uid(text, length);
            while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
                uid.pop_back();
            *series_ = uid;
            return true;
        }
        int64_t* target = nullptr;
        if (group == 0x0028 && number == 0x0010)
            target = &facts_.rows;
        else if (group == 0x0028 && number == 0x0011)
            target = &facts_.columns;
        else if (group == 0x0028 && number == 0x0100)
            target = &facts_.bitsAllocated;
        else if (group == 0x0028 && number == 0x0002)
            target = &facts_.samplesPerPixel;
        const bool overlay = group >= 0x6000 && group <= 0x601e && group % 2 == 0;
        OverlayFacts& plane = overlays_[overlay ? (group - 0x6000) / 2 : 0];
        if (overlay && number == 0x0010)
            target = &plane.rows;
        else if (overlay && number == 0x0011)
            target = &plane.columns;
        if (overlay && !isOverlayElement(number))
            return fail("overlay element " + tag + at(start) + " is not one of the overlay plane's");
        if (overlay && isUntakenOverlayElement(number) && plane.untaken == 0)
            plane.untaken = number;
        if (overlay && number == 0x3000) {
            plane.data = true;
            plane.dataBytes = length;
        }
        if (target) {
            unsigned char bytes[2];
            if (length != 2)
                return fail(tag + at(start) + " has " + std::to_string(length) + " bytes where one 2-byte number belongs");
            if (!read(bytes, 2))
                return false;
            *target = number16(bytes, big);
            return true;
        }
        int64_t* frameCount = group == 0x0028 && number == 0x0008 ? &facts_.frames
            : overlay && number == 0x0015                          ? &plane.frames
                                                                   : nullptr;
        if (frameCount) {
            // Number of Frames (or of overlay frames), a decimal string.
            char text[17] = {};
            if (length > 16 || !read(text, length))
                return fail("Number of Frames" + at(start) + " is not a whole number");
            int64_t frames = 0;
            bool digits = false, ended = false;
            for (uint32_t i = 0; i < length; ++i) {
                char c = text[i];
                if (c >= '0' && c <= '9' && !ended) {
                    frames = frames * 10 + (c - '0');
                    digits = true;
                } else if (c == ' ' || c == '\0' || (c == '+' && !digits)) {
                    ended = ended || digits;
                } else {
                    return fail("Number of Frames \"" + std::string(text, length) + "\" is not a whole number");
                }
            }
            if (!digits || frames < 1)
                return fail("Number of Frames \"" + std::string(text, length) + "\" is not a count of frames");
            *frameCount = frames;
        }
        return true;
    }

    // The elements an overlay group may hold (the overlay plane, including
    // retired ones); GDCM asserts on any other.
    static bool isOverlayElement(uint16_t number)
    {
        static const uint16_t known[] = {0x0000, 0x0010, 0x0011, 0x0012, 0x0015, 0x0022, 0x0040, 0x0045, 0x0050,
                                         0x0051, 0x0052, 0x0060, 0x0061, 0x0062, 0x0063, 0x0066, 0x0068, 0x0069,
                                         0x0100, 0x0102, 0x0110, 0x0200, 0x0800, 0x0802, 0x0803, 0x0804, 0x1001,
                                         0x1100, 0x1101, 0x1102, 0x1103, 0x1200, 0x1201, 0x1202, 0x1203, 0x1301,
                                         0x1302, 0x1303, 0x1500, 0x3000, 0x4000};
        for (uint16_t element : known)
            if (element == number)
                return true;
        return false;
    }

    // Overlay elements (retired ones) that GDCM's overlay reader asserts on
    // when the plane also has overlay data (6xxx,3000).
    static bool isUntakenOverlayElement(uint16_t number)
    {
        static const uint16_t untaken[] = {0x0012, 0x0052, 0x0068, 0x0069, 0x0802, 0x0804, 0x1100,
                                           0x1101, 0x1102, 0x1103, 0x1200, 0x1201, 0x1202, 0x1203};
        for (uint16_t element : untaken)
            if (element == number)
                return true;
        return false;
    }

    bool transferSyntax(uint32_t length)
    {
        char text[65] = {};
        if (length > 64 || !read(text, length))
            return fail("the transfer syntax UID is longer than 64 characters");
        std::string uid(text, length);
        while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
            uid.pop_back();
        syntaxKnown_ = true;
        if (uid == "1.2.840.10008.1.2") {
            syntax_ = Syntax::ImplicitLittle;
        } else if (uid == "1.2.840.10008.1.2.1") {
            syntax_ = Syntax::ExplicitLittle;
        } else if (uid == "1.2.840.10008.1.2.2") {
            syntax_ = Syntax::ExplicitBig;
        } else if (uid == "1.2.840.10008.1.2.1.99") {
            return fail("deflated transfer syntax " + uid + " is not read; convert the series to uncompressed DICOM first");
        } else if (uid.compare(0, 20, "1.2.840.10008.1.2.4.") == 0 || uid == "1.2.840.10008.1.2.5") {
            syntax_ = Syntax::ExplicitLittle;
            compressed_ = true;
            rle_ = uid == "1.2.840.10008.1.2.5";
        } else {
            return fail("unknown transfer syntax \"" + uid + "\"");
        }
        return true;
    }

    // The announced image against the bytes the file holds for it.
    bool checkImage()
    {
        // GDCM asserts when it finds frame positions but no orientation.
        if (positions_ && !orientations_)
            return fail("Image Position (0020,0032) without Image Orientation (0020,0037)");
        // GDCM takes a missing slope beside an intercept as 0, and asserts.
        if (intercept_ && !slope_)
            return fail("Rescale Intercept (0028,1052) without Rescale Slope (0028,1053)");
        // GDCM asserts on an enhanced file whose functional groups give no
        // orientation of the frames.
        if (functionalGroups_ && !planeOrientation_)
            return fail("functional groups (5200,9229 or 5200,9230) without an Image Orientation (0020,0037) in a "
                        "Plane Orientation Sequence (0020,9116)");
        for (int i = 0; i < 16; ++i) {
            const OverlayFacts& plane = overlays_[i];
            if (plane.data && plane.untaken != 0)
                return fail("overlay element " + tagText(uint16_t(0x6000 + 2 * i), plane.untaken)
                            + " beside overlay data is not read");
            long double bits = (long double)plane.rows * plane.columns * plane.frames;
            if (plane.data && bits > (long double)plane.dataBytes * 8)
                return fail("overlay data " + tagText(uint16_t(0x6000 + 2 * i), 0x3000) + " of "
                            + std::to_string(plane.dataBytes) + " bytes is too short for " + std::to_string(plane.columns)
                            + " x " + std::to_string(plane.rows) + " x " + std::to_string(plane.frames) + " bits");
        }
        const ImageFacts& f = facts_;
        if (!f.pixelData || f.rows < 1 || f.columns < 1 || f.bitsAllocated < 1)
            return true;
        // At most 65535 x 65535 x 2^31 frames x 65535 samples x 65535 bits:
        // checked in long double steps so the product cannot overflow.
        long double bits = (long double)f.rows * f.columns * f.frames * (f.samplesPerPixel > 0 ? f.samplesPerPixel : 1)
            * f.bitsAllocated;
        long double bytes = bits / 8;
        std::string size = std::to_string(f.columns) + " x " + std::to_string(f.rows) + " x "
            + std::to_string(f.frames) + " frame(s) of " + std::to_string(f.samplesPerPixel) + " sample(s) of "
            + std::to_string(f.bitsAllocated) + " bits";
        if (!f.compressedPixels) {
            if (bytes > (long double)f.pixelBytes)
                return fail("pixel data of " + std::to_string(f.pixelBytes) + " bytes is too short for " + size);
            return true;
        }
        if (uint64_t(f.frames) > f.fragments)
            return fail("compressed pixel data of " + std::to_string(f.fragments) + " fragment(s) cannot hold "
                        + std::to_string(f.frames) + " frames");
        if (bytes > (long double)f.fragmentBytes * largestCompressionRatio + compressionSlack)
            return fail("compressed pixel data of " + std::to_string(f.fragmentBytes) + " bytes announces " + size
                        + ", more than any compression of a real image gives");
        return true;
    }
};

} // namespace

bool checkDicomStream(const std::string& file, std::string& reason, std::string* seriesUid)
{
    if (seriesUid != nullptr)
        seriesUid->clear();
    uint64_t size = 0;
    std::string error;
    std::FILE* stream = openRegularFile(file, size, error);
    if (!stream) {
        reason = error;
        return false;
    }
    StreamWalker walker(stream, size, reason, seriesUid);
    bool passed = walker.walk();
    std::fclose(stream);
    if (!passed)
        reason = file + ": " + reason;
    return passed;
}
