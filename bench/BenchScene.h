#pragma once
// The benchmarks' generated scene without a window, for the benchmarks and
// the tests alike: a 256 x 256 x 170 data set (a soft-edged shell around a
// denser core, with noise), its transfer-function tables and a fixed
// oblique view; the process's processor time and the machine's load.
// GL-free.

#include <cstdint>
#include <vector>

const int benchWidth = 256, benchHeight = 256, benchDepth = 170;

// The data set's 12-bit samples, x fastest.
std::vector<uint16_t> benchSamples();
// The tables of 1024 entries (colour: 3072): the noise floor transparent,
// the shell faint and orange, the core dense and pale; edges stand out
// through the gradient table.
void benchTables(float* opacity, float* color, float* gradientOpacity);
// The camera rotation, column-major: 35 degrees about y, then 20 about x
// (or the turns given).
void benchViewRotation(float rotation[16], double turnY = 35.0, double turnX = 20.0);
// Processor time of the whole process (every thread), in ms.
double processCpuMs();
// The first number of /proc/loadavg, or -1.
double loadAverage();
