#include "views/ReducedFrames.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "render/FastPath.h"
#include "render/ReducedFrame.h"
#include "transfer/TableSize.h"
#include "volume/ReducedCopy.h"

namespace {

struct ReducedState {
    uint64_t generation = 0; // the full volume's, 0 without a copy
    // The volume's copy (made by its load), shared with it.
    std::shared_ptr<const ReducedGrid> grid;
    FastPathCache fastPath;
    // Corrected opacity tables of recent frames, newest last: a frame still
    // casting keeps reading the one it was given, so a table is rewritten
    // only after several newer ones.
    std::deque<std::pair<std::vector<float>, std::unique_ptr<float[]>>> tables;
};

ReducedState& state()
{
    static ReducedState s;
    return s;
}

RayVolume reducedRayVolume(const ReducedState& s)
{
    RayVolume v;
    v.values = s.grid->values.data();
    v.gradientMagnitudes = s.grid->magnitudes.data();
    v.width = s.grid->width;
    v.height = s.grid->height;
    v.depth = s.grid->depth;
    // Its own identity for the fast path's cache, never a load's.
    v.generation = s.generation | (uint64_t(1) << 63);
    return v;
}

} // namespace

void updateReducedCopy(const Volume& volume)
{
    ReducedState& s = state();
    if (s.generation == volume.getGeneration())
        return;
    s.generation = 0;
    s.grid.reset();
    s.fastPath = FastPathCache();
    s.tables.clear();
    s.grid = volume.getReducedCopy();
    if (!s.grid)
        return;
    s.generation = volume.getGeneration();
    std::printf("- Moving frames from a copy averaged over %d^3 voxels: %d x %d x %d\n", s.grid->factor,
                s.grid->width, s.grid->height, s.grid->depth);
    std::fflush(stdout);
}

bool hasReducedCopy(const Volume& volume)
{
    return state().generation != 0 && state().generation == volume.getGeneration();
}

const ReducedGrid* reducedCopyOf(const Volume& volume)
{
    return hasReducedCopy(volume) ? state().grid.get() : nullptr;
}

void useReducedCopy(const Volume& volume, FrameRequest& request)
{
    ReducedState& s = state();
    if (!hasReducedCopy(volume) || !request.raysFromCamera || !request.frame.whileMoving ||
        !request.frame.tables.opacity)
        return;
    const RayVolume reduced = reducedRayVolume(s);
    const float* source = request.frame.tables.opacity;
    const float* corrected = nullptr;
    for (const auto& table : s.tables)
        if (std::equal(table.first.begin(), table.first.end(), source))
            corrected = table.second.get();
    if (!corrected) {
        std::unique_ptr<float[]> made(new float[transferTableSize]);
        reducedOpacityTable(source, reducedFactor(request.frame.volume, reduced), made.get());
        corrected = made.get();
        s.tables.emplace_back(std::vector<float>(source, source + transferTableSize), std::move(made));
        if (s.tables.size() > 16)
            s.tables.pop_front();
    }
    sampleReducedVolume(request, reduced, corrected);
    prepareFastPath(request.frame, s.fastPath, nullptr);
}
