#pragma once
// The program's worker threads and a parallel loop over them. The workers
// are created once, on first use, and live until the program ends; a loop
// hands out chunks of its range from a shared atomic counter, so fast and
// slow chunks balance themselves and no thread is created per call. The
// calling thread works on chunks too and returns when every chunk is done.
//
// Results must not depend on which thread ran which chunk: callers write
// only to places that belong to their own chunk (or merge per-chunk partial
// results in chunk order afterwards). A thread count of 1 runs every loop
// as a plain loop on the calling thread, for debugging and for reference
// timings. GL-free; only the C++ standard library.

#include <cstdint>
#include <functional>

// The cores this process may run on (its CPU affinity mask, which taskset,
// containers and batch schedulers narrow), between 1 and 256.
int availableCores();

// Threads that parallelFor uses, the calling thread included: the available
// cores unless setThreadCount chose otherwise. At least 1.
int threadCount();

// Sets the number of threads for later loops (values below 1 mean 1, values
// above 256 mean 256). Must not be called while a loop runs.
void setThreadCount(int count);

// Calls body(chunkBegin, chunkEnd) for consecutive chunks of at most
// chunkSize indices that together cover [begin, end) exactly once. Loops do
// not nest: a body that calls parallelFor runs that inner loop serially.
void parallelFor(int64_t begin, int64_t end, int64_t chunkSize,
                 const std::function<void(int64_t chunkBegin, int64_t chunkEnd)>& body);
