#include "tools/CtHeadSeries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <thread>

#include <gdcmAttribute.h>
#include <gdcmFile.h>

#include "tools/DicomSliceWriter.h"
#include "tools/SampleDensities.h"

namespace {

const double fieldOfView = 204.8;   // millimetres across the slice
const double coveredLength = 192.0; // millimetres from the top slice to the bottom one
const double topOfSeries = 99.0;    // z of the top slice: a little above the crown
// The sample head's unit (the cranium is about 1.3 wide) in millimetres: a
// head 140 mm across and 170 mm from nose to back.
const double millimetresPerUnit = 105.0;

const int intercept = -1024;
const int paddingHounsfield = -3024;
const double noiseHounsfield = 8.0; // standard deviation of the scanner noise
const uint32_t noiseSeed = 1017;

// The sample head's intensities (0 air, 0.13 fluid, 0.26 eyes, about 0.3
// skin, 0.38 to 0.45 brain, 0.79 diploe, 0.94 bone, 1 teeth) to Hounsfield
// units, linear between these points; edges between materials get the
// partial-volume values between theirs.
struct IntensityToHounsfield {
    float intensity;
    float hounsfield;
};
const IntensityToHounsfield hounsfieldTable[] = {
    {0.0f, -1000.0f}, {0.13f, 8.0f},   {0.26f, 30.0f},   {0.3f, 45.0f},    {0.38f, 32.0f},
    {0.45f, 40.0f},   {0.79f, 800.0f},  {0.94f, 1900.0f}, {1.0f, 2500.0f},
};

float hounsfieldOfIntensity(float v)
{
    const size_t count = sizeof(hounsfieldTable) / sizeof(hounsfieldTable[0]);
    if (v <= hounsfieldTable[0].intensity)
        return hounsfieldTable[0].hounsfield;
    for (size_t i = 1; i < count; ++i) {
        const IntensityToHounsfield& a = hounsfieldTable[i - 1];
        const IntensityToHounsfield& b = hounsfieldTable[i];
        if (v <= b.intensity)
            return a.hounsfield + (b.hounsfield - a.hounsfield) * (v - a.intensity) / (b.intensity - a.intensity);
    }
    return hounsfieldTable[count - 1].hounsfield;
}

// The head rest: a curved plastic shell behind the head, along the whole
// series, in the head's units, of about 150 HU as the carbon or plastic
// cradles of scanners show.
const float headRestHounsfield = 150.0f;
float headRestCover(Point p)
{
    if (p.y < 0.3f)
        return 0.0f;
    const float shell = shellDistance(std::sqrt(p.x * p.x + p.y * p.y) - 0.85f, 0.02f);
    return softInside(shell, 0.012f);
}

// Noise of about noiseHounsfield around zero, the same for the same voxel on
// every run: the sum of three uniform numbers is close to a bell curve.
float scannerNoise(int x, int y, int k)
{
    const float sum = hashUnit(x, y, k, noiseSeed) + hashUnit(x, y, k, noiseSeed + 1) + hashUnit(x, y, k, noiseSeed + 2);
    // The sum has a standard deviation of 0.5.
    return (sum - 1.5f) * 2.0f * float(noiseHounsfield);
}

// Stride of the shuffle of file numbers: coprime with the slice count, so
// every number is taken once.
int shuffleStride(int slices)
{
    int stride = slices / 3 + 1;
    while (std::gcd(stride, slices) != 1)
        ++stride;
    return stride;
}

bool optionsInRange(const CtHeadSeriesOptions& options, std::string& error)
{
    if (options.size < ctHeadMinimumSize || options.size > ctHeadMaximumSize) {
        error = "the size must be " + std::to_string(ctHeadMinimumSize) + " to " + std::to_string(ctHeadMaximumSize) +
                " pixels, not " + std::to_string(options.size);
        return false;
    }
    if (options.slices < ctHeadMinimumSlices || options.slices > ctHeadMaximumSlices) {
        error = "the series must have " + std::to_string(ctHeadMinimumSlices) + " to " +
                std::to_string(ctHeadMaximumSlices) + " slices, not " + std::to_string(options.slices);
        return false;
    }
    return true;
}

// What a scanner writes beside the image: who and how, for a viewer that
// lists series.
void addScannerElements(gdcm::File& file)
{
    gdcm::DataSet& dataSet = file.GetDataSet();
    gdcm::Attribute<0x0010, 0x0010> patientName;
    patientName.SetValue("PHANTOM^HEAD");
    dataSet.Replace(patientName.GetAsDataElement());
    gdcm::Attribute<0x0010, 0x0020> patientId;
    patientId.SetValue("LUMORA-CT-1");
    dataSet.Replace(patientId.GetAsDataElement());
    gdcm::Attribute<0x0008, 0x103e> description;
    description.SetValue("Synthetic head");
    dataSet.Replace(description.GetAsDataElement());
    gdcm::Attribute<0x0018, 0x5100> patientPosition; // head first, supine
    patientPosition.SetValue("HFS");
    dataSet.Replace(patientPosition.GetAsDataElement());
}

} // namespace

double ctHeadPixelSpacing(const CtHeadSeriesOptions& options) { return fieldOfView / options.size; }

double ctHeadSliceStep(const CtHeadSeriesOptions& options) { return coveredLength / options.slices; }

void ctHeadSlicePosition(const CtHeadSeriesOptions& options, int k, double position[3])
{
    // The field of view is centred on the scanner's axis.
    const double first = -0.5 * ctHeadPixelSpacing(options) * (options.size - 1);
    position[0] = first;
    position[1] = first;
    position[2] = topOfSeries - ctHeadSliceStep(options) * k;
}

std::vector<int> ctHeadSliceValues(const CtHeadSeriesOptions& options, int k)
{
    const int size = options.size;
    const double spacing = ctHeadPixelSpacing(options);
    double origin[3];
    ctHeadSlicePosition(options, k, origin);
    // A slice is not a plane but a slab as thick as the step: the value is
    // the mean over its thickness (the partial-volume effect), which also
    // keeps thin bone from aliasing into rings and bands.
    const int slabSamples = 3;
    std::vector<float> field(size_t(size) * size_t(size));
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            // Rows run along +x (the patient's left), the row index along +y
            // (the back): patient coordinates are the sample head's frame.
            const double x = origin[0] + spacing * column;
            const double y = origin[1] + spacing * row;
            float sum = 0.0f;
            for (int s = 0; s < slabSamples; ++s) {
                const double z = origin[2] + ctHeadSliceStep(options) * ((s + 0.5) / slabSamples - 0.5);
                const Point p = {float(x / millimetresPerUnit), float(y / millimetresPerUnit),
                                 float(z / millimetresPerUnit)};
                const float hounsfield = hounsfieldOfIntensity(clamp01(ctHeadDensity(p)));
                sum += mix(hounsfield, headRestHounsfield, headRestCover(p));
            }
            field[size_t(row) * size_t(size) + size_t(column)] = sum / float(slabSamples);
        }
    }
    // The reconstruction's soft kernel: 1 2 1 along rows, then along columns
    // (edges repeat their last value).
    std::vector<float> pass(field.size());
    auto at = [size](int i) { return std::min(size - 1, std::max(0, i)); };
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column) {
            const float* line = &field[size_t(row) * size_t(size)];
            pass[size_t(row) * size_t(size) + size_t(column)] =
                0.25f * (line[at(column - 1)] + 2.0f * line[column] + line[at(column + 1)]);
        }
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column) {
            auto value = [&pass, size, column](int r) { return pass[size_t(r) * size_t(size) + size_t(column)]; };
            field[size_t(row) * size_t(size) + size_t(column)] =
                0.25f * (value(at(row - 1)) + 2.0f * value(row) + value(at(row + 1)));
        }

    const double radius = 0.5 * fieldOfView;
    std::vector<int> values(field.size());
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const size_t i = size_t(row) * size_t(size) + size_t(column);
            const double x = origin[0] + spacing * column;
            const double y = origin[1] + spacing * row;
            if (x * x + y * y > radius * radius) {
                values[i] = paddingHounsfield;
                continue;
            }
            const float hounsfield = field[i] + scannerNoise(column, row, k);
            values[i] = int(std::lround(std::min(3071.0f, std::max(-1024.0f, hounsfield))));
        }
    }
    return values;
}

std::string ctHeadSliceFileName(const CtHeadSeriesOptions& options, int k)
{
    const int number = int((int64_t(k) * shuffleStride(options.slices) + 7) % options.slices) + 1;
    char name[32];
    std::snprintf(name, sizeof name, "IM%04d.dcm", number);
    return name;
}

bool writeCtHeadSeries(const std::string& folder, const CtHeadSeriesOptions& options, std::string& error)
{
    if (!optionsInRange(options, error))
        return false;
    const std::string root = "1.2.826.0.1.3680043.2.1125.4242";
    const int threadCount = std::max(1, std::min(options.threadCount, options.slices));
    // Slices are computed threadCount at a time and written in order by
    // this thread (the DICOM library's dictionaries are not meant to be
    // used from several threads at once).
    for (int first = 0; first < options.slices; first += threadCount) {
        const int count = std::min(threadCount, options.slices - first);
        std::vector<std::vector<int>> batch(static_cast<size_t>(count));
        std::vector<std::thread> threads;
        for (int t = 1; t < count; ++t)
            threads.emplace_back([&batch, &options, first, t] { batch[size_t(t)] = ctHeadSliceValues(options, first + t); });
        batch[0] = ctHeadSliceValues(options, first);
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < count; ++t) {
            const int k = first + t;
            DicomSlice slice;
            slice.modality = "CT";
            slice.studyUid = root + ".1";
            slice.seriesUid = root + ".2";
            slice.instanceUid = root + ".2." + std::to_string(k + 1);
            slice.instanceNumber = k + 1;
            ctHeadSlicePosition(options, k, slice.position);
            slice.pixelSpacing = ctHeadPixelSpacing(options);
            slice.sliceThickness = ctHeadSliceStep(options);
            slice.rows = options.size;
            slice.columns = options.size;
            slice.isSigned = true;
            slice.slope = 1.0;
            slice.intercept = intercept;
            slice.windowCenter = 40.0; // a brain window
            slice.windowWidth = 80.0;
            slice.samples.reserve(batch[size_t(t)].size());
            for (int hounsfield : batch[size_t(t)])
                slice.samples.push_back(uint16_t(int16_t(hounsfield - intercept)));
            const std::string path = folder + "/" + ctHeadSliceFileName(options, k);
            if (!writeDicomSlice(path, slice, error, addScannerElements))
                return false;
        }
    }
    return true;
}
