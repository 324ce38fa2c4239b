// lumora-dicom-series: writes a synthetic head CT as a DICOM series, one
// file per slice, for trying the viewer on a scanner-like series.

#include "tools/DicomSeriesCommand.h"

int main(int argc, char** argv)
{
    return runDicomSeriesCommand(argc, argv);
}
