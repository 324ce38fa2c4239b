// lumora-import: converts a NIfTI, DICOM or raw scan into the viewer's .dat format.

#include "tools/ImportCommand.h"

int main(int argc, char** argv)
{
    return runImportCommand(argc, argv);
}
