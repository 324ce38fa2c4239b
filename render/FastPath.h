#pragma once
// What the ray caster's fast path adds to a frame: the bricks of zero
// opacity under the frame's opacity table and the precomputed gradient
// vectors. A cache holds the parts that depend on the volume only (the
// brick grid when the volume does not bring one, the gradient vectors) and
// rebuilds them when another volume comes; the empty bricks follow the
// tables and are found again for every frame (a prefix sum over 1024
// entries and one look-up per brick). GL-free.
//
// Empty brick: the opacity table holds exactly 0 at every entry that a
// sample whose cell the brick covers can reach: the entries of the brick's
// value range [min, max], widened by one entry on each side for the float
// rounding of the trilinear sum (whose weights may sum to a hair above 1)
// and of (int)(value * 1023). A gradient-opacity table with an entry that is
// not finite makes no brick empty (0 times infinity is not 0).
//
// Gradient vectors: 12 bytes per voxel, built when they fit into
// gradientVolumeLimit(), the smaller of 1 GiB and an eighth of the
// machine's memory; a larger volume is shaded from central differences per
// sample as the reference path does, with the same bytes. (Values and
// magnitudes are read from the volume's own arrays: an interleaved copy of
// the two, 8 more bytes per voxel, cast no faster.)

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/RayFrame.h"
#include "volume/BrickGrid.h"

// One flag per brick of grid: 1 where the brick is empty under opacityTable
// (1024 entries) and gradientOpacityTable, else 0. (prepareFastPath adds bit
// 1 where the brick is also flat, see findFlatBricks.)
void findEmptyBricks(const BrickGrid& grid, const float* opacityTable, const float* gradientOpacityTable,
                     std::vector<unsigned char>& flags);

// The largest size in bytes that a gradient-vector volume may take.
size_t gradientVolumeLimit();

// One flag per brick of grid: non-zero where every gradient magnitude that
// a sample whose cell the brick covers reads (the voxels [8 b, 8 b + 8] of
// each axis, cut at the grid's end) is exactly 0; on every thread.
void findFlatBricks(const BrickGrid& grid, const float* magnitudes, int width, int height, int depth,
                    std::vector<unsigned char>& flags);

// A large array of floats that the march reads at scattered places: its
// memory is asked for in huge pages where the system offers them (one
// address-translation entry then covers 2 MiB instead of 4 KiB, so the
// march's samples, a slice apart in memory, stop missing the translation
// cache). Contents are undefined until written. Move-only.
class LargeFloatArray {
public:
    LargeFloatArray() = default;
    LargeFloatArray(const LargeFloatArray&) = delete;
    LargeFloatArray& operator=(const LargeFloatArray&) = delete;
    LargeFloatArray(LargeFloatArray&& other) noexcept;
    LargeFloatArray& operator=(LargeFloatArray&& other) noexcept;
    ~LargeFloatArray();

    // Makes room for count floats (false where the memory is not there:
    // the array is then empty).
    bool allocate(size_t count);
    void release();
    float* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    float* data_ = nullptr;
    size_t size_ = 0;
};

// gradientVectorAt for every voxel, 3 floats per voxel in index order, on
// every thread, into vectors (room for 3 floats per voxel).
void buildGradientVolume(const RayVolume& volume, float* vectors);
void buildGradientVolume(const RayVolume& volume, std::vector<float>& vectors);

struct FastPathCache {
    // The volume the parts below were built for.
    uint64_t generation = 0;
    const float* values = nullptr;
    const float* magnitudes = nullptr;
    int width = 0, height = 0, depth = 0;

    BrickGrid ownGrid;
    LargeFloatArray gradientVectors;
    bool gradientsTried = false;
    std::vector<unsigned char> flatBricks;
    std::vector<unsigned char> emptyBricks;
};

// Points frame's fast-path fields at data in cache, building what is
// missing. volumeGrid is the volume's own brick grid where it has one (else
// null: the cache builds one). Gradient vectors are built only when the
// frame shades with light. A volume is recognised by its generation
// together with its data pointers and size: a later load can be given the
// memory of an earlier one, so the pointers alone do not tell them apart.
void prepareFastPath(RayFrame& frame, FastPathCache& cache, const BrickGrid* volumeGrid);
