#pragma once
// The command line of lumora-import, kept in the tools library so tests can
// run it: converts a scan with readScanAsGrid (the same call the viewer
// uses) and writes the .dat data set safely (see saveDatFile), never over an
// existing file unless --force is given. Progress goes to standard output, errors to standard
// error.

// Returns the process exit code: 0 after writing the output, 1 when the
// input or output could not be used, 2 for a usage error.
int runImportCommand(int argc, const char* const* argv);
inline int runImportCommand(int argc, char** argv)
{
    return runImportCommand(argc, const_cast<const char* const*>(argv));
}
