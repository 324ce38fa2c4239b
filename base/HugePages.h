#pragma once
// Large arrays that a load fills once and then reads (scan values, 12-bit
// samples, the volume's floats) take one page fault per 4 KiB page the
// first time they are written: tens of thousands for a 35 M-voxel scan,
// each a trip into the system that costs more than the writing. Advising
// huge pages (2 MiB) before the first write cuts that by 512 times where the
// system offers them (Linux transparent huge pages in "madvise" or
// "always" mode); elsewhere nothing changes. GL-free.

#include <cstddef>

// Advises huge pages for the whole 2 MiB-aligned pages inside
// [memory, memory + bytes); a smaller block is left alone. Only advice: the
// memory works the same either way. Call it before the memory is written.
void adviseHugePages(void* memory, size_t bytes);
