// lumora-samples: writes the synthetic stand-ins for the viewer's seven data
// sets into a folder, keeping every file that is already there.

#include "tools/SampleCommand.h"

int main(int argc, char** argv)
{
    return runSamplesCommand(argc, argv);
}
