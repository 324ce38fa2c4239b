#pragma once
// Writing one DICOM image file (a slice of a series, or several frames) with
// GDCM: the identifiers, the geometry (Image Position and Orientation
// (Patient), Pixel Spacing), 16-bit monochrome samples with their rescale,
// explicit little-endian. Used by lumora-dicom-series to write a CT series
// and by the reader tests to write their small fixtures; a caller that needs
// a file no scanner writes (other pixel encodings, broken or extra elements)
// changes the file in the amend hook before it is written.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gdcm {
class File;
}

struct DicomSlice {
    std::string modality = "CT"; // "CT" or "MR"; also picks the SOP class
    std::string studyUid;
    std::string seriesUid;
    std::string instanceUid;
    int instanceNumber = 0;      // written when above 0
    // Patient coordinates (LPS, millimetres) of the first pixel's centre, and
    // the row and column direction cosines.
    double position[3] = {0.0, 0.0, 0.0};
    double orientation[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    double pixelSpacing = 1.0;   // between rows and between columns alike
    double sliceThickness = 0.0; // written when above 0
    int rows = 0;
    int columns = 0;
    int frames = 1;              // Number of Frames is written when above 1
    bool isSigned = true;        // Pixel Representation
    double slope = 1.0;          // Rescale Slope and Intercept
    double intercept = 0.0;
    // Window Center and Width proposed to a display, written when the width is
    // above 0.
    double windowCenter = 0.0;
    double windowWidth = 0.0;
    // rows * columns * frames stored samples as 16-bit words (the bit pattern
    // of the signed value when isSigned), row by row, frame by frame.
    std::vector<uint16_t> samples;
};

// Writes slice to path. amend, when given, may change or add elements (and
// the transfer syntax) just before the file is written. False with error
// naming the file when GDCM cannot write it.
bool writeDicomSlice(const std::string& path, const DicomSlice& slice, std::string& error,
                     const std::function<void(gdcm::File& file)>& amend = {});
