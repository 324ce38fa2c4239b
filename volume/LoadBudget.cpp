/*
 * Turns a scan's dimensions into the bytes its load holds at the worst moment and refuses the load
 * when that does not fit. The check takes its plan from a per-thread variable, so a ScopedLoadPlan
 * must be alive around the read; otherwise the default plan applies. Sizes are computed in
 * saturating 64-bit arithmetic, so an absurd header yields a huge peak instead of a small wrapped
 * one.
 */
#include "volume/LoadBudget.h"

#include <algorithm>

#include "base/AvailableMemory.h"
#include "volume/CubicResample.h"

namespace {

thread_local LoadPlan currentPlan;

// a * b, or UINT64_MAX when it would overflow.
uint64_t times(uint64_t a, uint64_t b)
{
    // Dividing first tests for overflow without causing it; b is checked for zero before the
    // division.
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t plus(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Voxels of the grid the load ends with: the cubic grid where the import
// resamples (plausible spacing that is not cubic, and no --keep-grid).
uint64_t finalVoxels(const LoadFootprint& footprint, const LoadPlan& plan)
{
    const uint64_t stored = times(times(uint64_t(footprint.width), uint64_t(footprint.height)), uint64_t(footprint.depth));
    const int w = int(footprint.width), h = int(footprint.height), d = int(footprint.depth);
    if (plan.keepGrid || !footprint.spacingKnown || !spacingIsPlausible(w, h, d, footprint.spacing))
        return stored;
    const CubicPlan cubic = planCubicGrid(w, h, d, footprint.spacing);
    if (!cubic.needed)
        return stored;
    return times(times(uint64_t(cubic.width), uint64_t(cubic.height)), uint64_t(cubic.depth));
}

} // namespace

// Keeps the plan it replaces, so nested scopes must end in reverse order for each to restore the
// right one.
ScopedLoadPlan::ScopedLoadPlan(const LoadPlan& plan) : previous(currentPlan)
{
    currentPlan = plan;
}

ScopedLoadPlan::~ScopedLoadPlan()
{
    currentPlan = previous;
}

uint64_t loadPeakBytes(const LoadFootprint& footprint, const LoadPlan& plan)
{
    // An empty or negative dimension counts as 0 bytes; cast to unsigned it would become enormous.
    if (footprint.width < 1 || footprint.height < 1 || footprint.depth < 1)
        return 0;
    const uint64_t stored = times(times(uint64_t(footprint.width), uint64_t(footprint.height)), uint64_t(footprint.depth));
    const uint64_t final = finalVoxels(footprint, plan);
    const uint64_t floats = times(stored, sizeof(float));
    const uint64_t grid = times(stored, sizeof(uint16_t));
    const uint64_t finalGrid = times(final, sizeof(uint16_t));
    const uint64_t reading = plus(footprint.readerBytes, floats);
    // For 512 x 512 x 100 voxels this is 100 MB of floats plus 50 MB of grid, 150 MB.
    const uint64_t windowing = plus(floats, grid);
    // Equal voxel counts are taken as no resampling, so no second grid is counted.
    const uint64_t resampling = final == stored ? 0 : plus(grid, finalGrid);
    const uint64_t prepared = plan.preparedBytes ? plan.preparedBytes(final) : times(final, plan.preparedBytesPerVoxel);
    const uint64_t preparing = plus(finalGrid, prepared);
    return std::max({reading, windowing, resampling, preparing});
}

uint64_t loadPeakBytes(const LoadFootprint& footprint)
{
    return loadPeakBytes(footprint, currentPlan);
}

bool checkScanLoadBudget(const std::string& path, const LoadFootprint& footprint, std::string& error)
{
    const uint64_t peak = loadPeakBytes(footprint);
    uint64_t available = 0;
    if (fitsInMemoryBudget(peak, available))
        return true;
    const uint64_t mb = 1024 * 1024;
    // Need is rounded up and availability down to whole MB.
    error = path + ": loading " + std::to_string(footprint.width) + " x " + std::to_string(footprint.height) + " x " +
            std::to_string(footprint.depth) + " voxels needs about " + std::to_string((peak + mb - 1) / mb) +
            " MB of memory at its peak (reading, windowing, resampling and preparing), more than the " +
            std::to_string(available / mb) + " MB available";
    return false;
}
