#pragma once
// The ray-cast picture as a file: its pixels laid out for an image file, and
// the writing of the encoded bytes, either to a named path or to the next
// free numbered name. GL-free and encoder-free (the PNG encoding lives with
// the viewer); writing goes through base/AtomicWrite, so a save never leaves
// half a picture and never touches a file the program did not create.
//
// A named path that is a symbolic link is written through to its target; an
// existing file keeps its mode; a device or FIFO (/dev/stdout, a named pipe)
// is written directly, never replaced. A numbered save takes the first name
// "lumora-NNNN.png" that does not exist as any kind of entry (a link that
// points nowhere counts as taken) and never replaces anything.

#include <string>
#include <vector>

// The colour byte u to store with alpha byte a so that the picture
// flattened on black, u * a / 255 rounded to the nearest, gives back the
// screen byte c. Exact wherever c <= a (every byte from 0 to a is reachable,
// since a step of u moves the product by at most one level); where c > a no
// byte reaches c and 255 gives a, the nearest. With preshading the screen
// colour is the opacity-weighted colour sum cut to a byte, so c exceeds a
// by at most one level (the float error of the sums). Without preshading
// in accumulate mode the screen colour is the table colour of the composited
// value, not weighted by opacity, and can exceed a by more. Alpha 0 gives 0.
unsigned char unpremultipliedByte(unsigned char c, unsigned char a);

// RGBA bytes, top row first, of a width x height picture kept bottom row
// first as RGB (the frame buffer's order) with one alpha byte per pixel
// (RayColor::a: the accumulated opacity in accumulate mode, 255 where a
// sample contributed in the other modes, 0 where nothing did). The colour is
// unpremultiplied (unpremultipliedByte), so a picture over a light page has
// no dark box round the volume, and flattened on black it is the screen.
std::vector<unsigned char> rayImageRgba(const unsigned char* rgbBottomRowFirst, const unsigned char* alpha,
                                        int width, int height);

// Empty when path looks writable before a long render: a device or FIFO, or
// a name in an existing folder this process may write to (nothing is
// created to find out). Otherwise "<path>: <reason>".
std::string imageTargetProblem(const std::string& path);

// Writes bytes to path as described above. False with error naming the path
// and the reason.
bool writeImageFile(const std::string& path, const std::string& bytes, std::string& error);

// "lumora-NNNN.png" (with folder + "/" before it unless folder is empty) for
// the smallest NNNN from 0001 whose name is no entry at all; empty when all
// 9999 are taken.
std::string nextImageFileName(const std::string& folder);

// Writes bytes to the next free numbered name in folder ("" for the working
// directory); a name taken meanwhile by another program is skipped. True
// with path set to the name written; false with error naming the name and
// the reason (a name that could not be written is reported, never skipped
// in silence).
bool writeNumberedImageFile(const std::string& folder, const std::string& bytes, std::string& path,
                            std::string& error);
