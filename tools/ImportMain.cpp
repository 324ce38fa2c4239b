// lumora-import: converts a NIfTI, DICOM or raw scan into the viewer's .dat format.

#include <cstdio>
#include <new>

#include "tools/ImportCommand.h"

int main(int argc, char** argv)
{
    // The memory a load needs is counted before it starts; an allocation
    // that fails anyway (a limit the system does not report) ends the
    // command with a message, not an abort.
    try {
        return runImportCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "lumora-import: not enough memory (an allocation failed); nothing was written\n");
        return 1;
    }
}
