#pragma once
// The command line of lumora-samples, kept in the tools library so tests can
// run it: parses the options, generates each requested sample set that is
// missing from the folder and writes it safely (see saveDatFile). Progress
// goes to standard output, errors to standard error.

// Returns the process exit code: 0 when every requested file exists
// afterwards, 1 after an error, 2 for a usage error.
int runSamplesCommand(int argc, const char* const* argv);
inline int runSamplesCommand(int argc, char** argv)
{
    return runSamplesCommand(argc, const_cast<const char* const*>(argv));
}
