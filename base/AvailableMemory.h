#pragma once
// How much memory a data set load may still take, read from the system, so
// that a header announcing more voxels than the machine holds is refused
// before anything large is allocated (instead of the system swapping or
// ending the program). GL-free; Linux /proc and cgroup files, with the C
// library's page counts as the fallback elsewhere.

#include <cstdint>

// Bytes available to this process now: the system's available memory
// (MemAvailable in /proc/meminfo: free memory plus caches it can drop), cut
// to what the memory limit of a container still allows. UINT64_MAX when the
// system says nothing usable.
uint64_t availableMemoryBytes();

// Makes availableMemoryBytes return the given figure instead of asking the
// system (for tests of the refusal); 0 asks the system again. A program
// started with LUMORA_TEST_AVAILABLE_MB=N in its environment takes N MB as
// the figure unless this override is set (for tests and measurements of a
// whole run).
void setAvailableMemoryOverride(uint64_t bytes);

// The one memory budget of every load and read: true when bytes, with an
// eighth to spare for the rest of the program, fit in availableMemoryBytes()
// (returned in available for messages).
bool fitsInMemoryBudget(uint64_t bytes, uint64_t& available);
