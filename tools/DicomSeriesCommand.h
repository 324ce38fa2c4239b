#pragma once
// The command line of lumora-dicom-series, kept in the tools library so
// tests can run it: parses the options and writes the synthetic head CT
// (tools/CtHeadSeries.h) into a new or empty folder. Progress goes to
// standard output, errors to standard error.

// Returns the process exit code: 0 when the series was written, 1 after an
// error, 2 for a usage error.
int runDicomSeriesCommand(int argc, const char* const* argv);
inline int runDicomSeriesCommand(int argc, char** argv)
{
    return runDicomSeriesCommand(argc, const_cast<const char* const*>(argv));
}
