/*
 * Collects the cache chunks under a tile's ray segments and has them made in one call before the
 * rays read them. Each segment is walked in steps of at most a voxel per axis, each point is
 * turned into chunk numbers of the array the frame reads, and a per-thread bit set drops repeats.
 * The walk ends early once the tile's limit is reached; what was gathered by then is still made.
 */
#include "render/MagnitudeFootprint.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ThreadPool.h"
#include "volume/MagnitudeBricks.h"
#include "volume/VoxelCache.h"

namespace {

const size_t chunkFloats = size_t(voxelCacheChunkBytes / sizeof(float));

// The chunks wanted for one tile, each once: a bit per chunk of the array
// the frame reads (cleared again through the list after each tile).
struct Wanted {
    std::vector<uint64_t> bits;
    std::vector<const float*> addresses;
    std::vector<size_t> chunks;
    size_t limit = 0;

    void reset(size_t chunkCount, size_t most)
    {
        // The bits only grow and are not zeroed here: a tile relies on clear() having run after
        // the one before it. 130 chunks need 3 words.
        if (bits.size() < (chunkCount + 63) / 64)
            bits.assign((chunkCount + 63) / 64, 0);
        addresses.clear();
        chunks.clear();
        limit = most;
    }
    // False once the tile has all it may have.
    bool add(const float* base, size_t chunk)
    {
        // Chunk 130 is bit 2 of word 2.
        uint64_t& word = bits[chunk >> 6];
        const uint64_t bit = uint64_t(1) << (chunk & 63);
        if (word & bit)
            return true;
        word |= bit;
        chunks.push_back(chunk);
        addresses.push_back(base + chunk * chunkFloats);
        // The chunk that reaches the limit is still listed; false only tells the caller to stop.
        return addresses.size() < limit;
    }
    void clear()
    {
        // Whole words can be zeroed because every set bit belongs to a listed chunk. The cost
        // follows the tile's chunks, not the volume's size.
        for (size_t chunk : chunks)
            bits[chunk >> 6] = 0;
    }
};

// Clamps before converting, so a point on or past the far face gives the last voxel.
int clampTo(float v, int last) { return v <= 0.0f ? 0 : v >= float(last) ? last : int(v); }

} // namespace

void makeTileMagnitudesPresent(const RayFrame& frame, const RaySegment* segments, int count)
{
    const RayVolume& v = frame.volume;
    if (!v.magnitudesOnDemand || count <= 0)
        return;
    const int w = v.width, h = v.height, d = v.depth;
    const float* bricked = v.brickedMagnitudes;
    const float* base = bricked ? bricked : v.gradientMagnitudes;
    const size_t floats = bricked ? magnitudeBrickedLength(w, h, d) : size_t(w) * size_t(h) * size_t(d);
    const size_t chunkCount = (floats + chunkFloats - 1) / chunkFloats;
    // Every casting thread's tile together within half the budget, so what
    // one tile makes is not dropped before its rays read it.
    const size_t most =
        std::max<size_t>(64, size_t(voxelCacheBudget() / voxelCacheChunkBytes) / 2);
    // Kept per thread, so casting threads share no bits and the storage is reused from tile to
    // tile.
    thread_local Wanted wanted;
    wanted.reset(chunkCount, most);
    const int bricksX = magnitudeBricksAlong(w), bricksXY = bricksX * magnitudeBricksAlong(h);
    const size_t dy = size_t(w), dz = size_t(w) * size_t(h);
    bool room = true;
    for (int i = 0; i < count && room; ++i) {
        const RaySegment& s = segments[i];
        const float length = std::max(std::fabs(s.deltaX), std::max(std::fabs(s.deltaY), std::fabs(s.deltaZ)));
        // The extra step and the cap on t make sure the exit point is visited: a length of 2.5
        // gives t = 0, 0.4, 0.8, 1, 1.
        const int steps = int(std::ceil(length)) + 1;
        for (int k = 0; k <= steps && room; ++k) {
            const float t = length > 0.0f ? std::min(1.0f, float(k) / length) : 0.0f;
            const int x0 = clampTo(s.startX + t * s.deltaX, w - 1);
            const int y0 = clampTo(s.startY + t * s.deltaY, h - 1);
            const int z0 = clampTo(s.startZ + t * s.deltaZ, d - 1);
            if (bricked) {
                // The cell's corners lie in the brick of its lower corner.
                const size_t at = size_t(magnitudeBrickedIndex(x0, y0, z0, bricksX, bricksXY));
                const size_t first = at / size_t(magnitudeBrickFloats) * size_t(magnitudeBrickFloats);
                // A brick may begin inside one chunk and end in another, so each chunk it overlaps
                // is added.
                for (size_t c = first / chunkFloats; c * chunkFloats < first + size_t(magnitudeBrickFloats) && room; ++c)
                    room = wanted.add(base, c);
                continue;
            }
            const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1), z1 = std::min(z0 + 1, d - 1);
            for (int z : {z0, z1})
                for (int y : {y0, y1}) {
                    const size_t row = size_t(y) * dy + size_t(z) * dz;
                    // add stands before room so that the cell's remaining corners are still listed
                    // after the limit is hit; the and keeps a repeated chunk's true from lifting
                    // the stop.
                    room = wanted.add(base, (row + size_t(x0)) / chunkFloats) && room;
                    room = wanted.add(base, (row + size_t(x1)) / chunkFloats) && room;
                }
        }
    }
    makeFloatsPresent(wanted.addresses.data(), wanted.addresses.size());
    wanted.clear();
}
