#pragma once
// A strict walk over a DICOM file's element stream, run before GDCM sees the
// file. GDCM trusts the lengths a file announces: it allocates what an
// element claims before finding that the file is shorter, and its internal
// assertions end the process on malformed structures. This check reads only
// tags and lengths (seeking over values), so it costs a few reads however
// large a length claims to be, and it refuses, with the reason:
// - a file without the 128-byte preamble and "DICM";
// - a transfer syntax that is missing, unknown or deflated;
// - reserved bytes of a long explicit header that are not zero;
// - an element, item or fragment longer than what is left of its file,
//   sequence or item, or a value of a binary type whose length is not a
//   multiple of its sample size;
// - an undefined length anywhere but on a sequence, an item, an element of
//   unknown type or the pixel data of a compressed transfer syntax, and
//   nesting deeper than 32 sequences;
// - pixel data whose rows x columns x frames x samples x bits allocated do
//   not fit in its uncompressed length, or, compressed, announce more frames
//   than it has fragments or more than 1024 times its compressed size plus
//   4 MiB (no codec GDCM has reaches that on a real image);
// - an RLE frame whose segment count or offsets do not fit its fragment;
// - overlay data shorter than its rows x columns x frames bits, and overlay
//   groups holding elements other than the overlay plane's;
// - a value representation the tag's definition does not allow (GDCM's
//   typed attributes assert on those), Image Position, Image Orientation or
//   Pixel Spacing without 3, 6 or 2 values, an Image Position without an
//   Image Orientation anywhere in the file, and a retired Recognition Code
//   that is not an ACR-NEMA one.
// Passing says nothing about the meaning of the values; the reader checks
// those from GDCM's header.

#include <cstdint>
#include <string>

// Checks file. On failure reason names the file and says what is wrong.
// seriesUid, when given, gets the Series Instance UID (0020,000e) of the
// top-level data set if the walk reached it, also when the file fails
// later (a file cut short in its pixels still says which series it is of);
// empty otherwise.
bool checkDicomStream(const std::string& file, std::string& reason, std::string* seriesUid = nullptr);
