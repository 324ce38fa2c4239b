/*
 * Turns a DicomSlice into one DICOM file on disk. writeDicomSlice first checks that the sample
 * count fits the dimensions, then fills the data set of a gdcm::Writer element by element, mostly
 * through putValue, and adds the samples as little-endian bytes. The amend hook runs on the filled
 * data set, just before the write. Failures come back as false with a text that starts with the
 * path.
 */
#include "tools/DicomSliceWriter.h"

#include <gdcmAttribute.h>
#include <gdcmWriter.h>

namespace {

// The tag given as template arguments lets GDCM choose the value type and representation at
// compile time. Replace overwrites an element that already has this tag, so a repeated call leaves
// one element.
template <uint16_t Group, uint16_t Element, typename Value>
void putValue(gdcm::DataSet& dataSet, const Value& value)
{
    gdcm::Attribute<Group, Element> attribute;
    attribute.SetValue(value);
    dataSet.Replace(attribute.GetAsDataElement());
}

} // namespace

bool writeDicomSlice(const std::string& path, const DicomSlice& slice, std::string& error,
                     const std::function<void(gdcm::File& file)>& amend)
{
    const size_t expected = size_t(slice.rows) * size_t(slice.columns) * size_t(slice.frames);
    // Negative sizes make expected wrap around, but the sign tests come first and refuse them
    // before it matters. One frame of 512 x 512 needs exactly 262144 samples.
    if (slice.rows <= 0 || slice.columns <= 0 || slice.frames <= 0 || slice.samples.size() != expected) {
        error = path + ": " + std::to_string(slice.samples.size()) + " samples for " + std::to_string(slice.columns) +
                " x " + std::to_string(slice.rows) + " pixels and " + std::to_string(slice.frames) + " frame(s)";
        return false;
    }
    gdcm::Writer writer;
    gdcm::DataSet& dataSet = writer.GetFile().GetDataSet();
    const bool ct = slice.modality == "CT";
    putValue<0x0008, 0x0016>(dataSet, ct ? "1.2.840.10008.5.1.4.1.1.2" : "1.2.840.10008.5.1.4.1.1.4"); // CT or MR
    putValue<0x0008, 0x0018>(dataSet, slice.instanceUid.c_str());
    putValue<0x0008, 0x0060>(dataSet, slice.modality.c_str());
    if (slice.sliceThickness > 0.0)
        putValue<0x0018, 0x0050>(dataSet, slice.sliceThickness);
    putValue<0x0020, 0x000d>(dataSet, slice.studyUid.c_str());
    putValue<0x0020, 0x000e>(dataSet, slice.seriesUid.c_str());
    if (slice.instanceNumber > 0)
        putValue<0x0020, 0x0013>(dataSet, slice.instanceNumber);
    const double* p = slice.position;
    gdcm::Attribute<0x0020, 0x0032> position = {{p[0], p[1], p[2]}};
    dataSet.Replace(position.GetAsDataElement());
    const double* o = slice.orientation;
    gdcm::Attribute<0x0020, 0x0037> orientation = {{o[0], o[1], o[2], o[3], o[4], o[5]}};
    dataSet.Replace(orientation.GetAsDataElement());
    gdcm::Attribute<0x0028, 0x0030> spacing = {{slice.pixelSpacing, slice.pixelSpacing}};
    dataSet.Replace(spacing.GetAsDataElement());
    putValue<0x0028, 0x0002>(dataSet, uint16_t(1));
    putValue<0x0028, 0x0004>(dataSet, "MONOCHROME2");
    if (slice.frames > 1)
        putValue<0x0028, 0x0008>(dataSet, slice.frames);
    putValue<0x0028, 0x0010>(dataSet, uint16_t(slice.rows));
    putValue<0x0028, 0x0011>(dataSet, uint16_t(slice.columns));
    putValue<0x0028, 0x0100>(dataSet, uint16_t(16));
    putValue<0x0028, 0x0101>(dataSet, uint16_t(16));
    // The high bit is an index counted from 0, so 15 goes with the 16 stored bits above.
    putValue<0x0028, 0x0102>(dataSet, uint16_t(15));
    putValue<0x0028, 0x0103>(dataSet, uint16_t(slice.isSigned ? 1 : 0));
    if (slice.windowWidth > 0.0) {
        // Both may hold several values, so their attributes need a count.
        gdcm::Attribute<0x0028, 0x1050> center;
        center.SetNumberOfValues(1);
        center.SetValue(0, slice.windowCenter);
        dataSet.Replace(center.GetAsDataElement());
        gdcm::Attribute<0x0028, 0x1051> width;
        width.SetNumberOfValues(1);
        width.SetValue(0, slice.windowWidth);
        dataSet.Replace(width.GetAsDataElement());
    }
    // Readers compute stored * slope + intercept, so with slope 1 and intercept -1024 a stored
    // 1024 means 0.
    putValue<0x0028, 0x1052>(dataSet, slice.intercept);
    putValue<0x0028, 0x1053>(dataSet, slice.slope);

    // Little-endian words, whatever the machine.
    std::vector<char> bytes;
    bytes.reserve(2 * slice.samples.size());
    for (uint16_t word : slice.samples) {
        // The low byte goes first: 0x1234 becomes 0x34, 0x12.
        bytes.push_back(char(word & 0xff));
        bytes.push_back(char(word >> 8));
    }
    gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
    pixelData.SetVR(gdcm::VR::OW);
    pixelData.SetByteValue(bytes.data(), uint32_t(bytes.size()));
    // Must agree with the byte order built above, unless amend changes both.
    writer.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    dataSet.Replace(pixelData);
    // Comes last so that the hook sees the elements set above and its changes are not overwritten.
    if (amend)
        amend(writer.GetFile());
    writer.SetFileName(path.c_str());
    if (!writer.Write()) {
        error = path + ": the DICOM library could not write the file";
        return false;
    }
    return true;
}
