/*
 * Puts the generated scene where the viewer finds it: the samples in a file behind three 16-bit
 * dimensions, the tables and rotation in the program's shared state.
 */
#include "bench/BenchVolume.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "state/AppState.h"

bool writeBenchDataSet(const std::string& path)
{
    const std::vector<uint16_t> samples = benchSamples();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const uint16_t header[3] = {uint16_t(benchWidth), uint16_t(benchHeight), uint16_t(benchDepth)};
    bool ok = std::fwrite(header, 2, 3, file) == 3 &&
              std::fwrite(samples.data(), 2, samples.size(), file) == samples.size();
    // Closing comes first so the file is closed even after a failed write; a failed final flush
    // also yields false.
    return std::fclose(file) == 0 && ok;
}

void fillBenchTables()
{
    opacityTable.reset(new float[1024]);
    colorTable.reset(new float[3072]);
    gradientOpacityTable.reset(new float[1024]);
    benchTables(opacityTable.get(), colorTable.get(), gradientOpacityTable.get());
}

void setBenchView()
{
    benchViewRotation(camRot);
}
