#pragma once
// The memory a scan load holds at its peak, counted once before the load
// starts, so a scan whose path would not fit is refused naming the file and
// the memory it needs (instead of failing half-way or ending the program).
// The path has four stages, each freeing the one before it:
// - reading: the reader's own buffers (file data, decoded samples; for a
//   DICOM series also the child process's copy) and a float per voxel;
// - windowing: the floats and the 12-bit grid made from them;
// - resampling to cubic voxels: the stored grid and the cubic one;
// - preparing: the final grid and what the caller then spends per voxel of
//   it (the viewer's volume; 0 for lumora-import).
// The peak is the largest stage. Every reader calls checkScanLoadBudget
// once it knows the grid and before it allocates anything large; the stages
// after reading come from the plan of the read in progress, which
// readScanAsGrid sets. GL-free.

#include <cstdint>
#include <string>

// What the read in progress does after its reader: resample to cubic
// voxels or keep the stored grid, and the caller's bytes per final voxel.
struct LoadPlan {
    bool keepGrid = false;
    uint64_t preparedBytesPerVoxel = 0;
    // Where set, the caller's bytes for a final grid of that many voxels,
    // instead of preparedBytesPerVoxel for each (the viewer's volume, whose
    // floats may be made on demand within the cache's budget).
    uint64_t (*preparedBytes)(uint64_t voxels) = nullptr;
};

// Sets the plan of the reads on this thread while it lives (a DICOM child,
// forked from this thread, keeps it).
class ScopedLoadPlan {
public:
    explicit ScopedLoadPlan(const LoadPlan& plan);
    ~ScopedLoadPlan();
    ScopedLoadPlan(const ScopedLoadPlan&) = delete;
    ScopedLoadPlan& operator=(const ScopedLoadPlan&) = delete;

private:
    LoadPlan previous;
};

// What a reader knows of its scan once the header is read.
struct LoadFootprint {
    int64_t width = 0;
    int64_t height = 0;
    int64_t depth = 0;
    double spacing[3] = {1.0, 1.0, 1.0};
    bool spacingKnown = false;
    // The reader's own buffers at the moment it makes the floats.
    uint64_t readerBytes = 0;
};

// The peak bytes of the whole path for footprint under plan.
uint64_t loadPeakBytes(const LoadFootprint& footprint, const LoadPlan& plan);

// The same under the plan of the read in progress on this thread.
uint64_t loadPeakBytes(const LoadFootprint& footprint);

// False, with error naming path and the memory needed and available, when
// the peak (with an eighth to spare) does not fit in the memory available.
bool checkScanLoadBudget(const std::string& path, const LoadFootprint& footprint, std::string& error);
