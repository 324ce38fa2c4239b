#pragma once
// How much of a frame fits while the view is still moving: the positions
// each refinement level computes, and the rule that picks the leading
// levels whose cost, at the measured time per position, fits into the
// budget of a frame that must show within about 30 ms of the input.
// GL-free.

#include <vector>

// Time a frame started by input may take to its first (and, while the input
// goes on, only) image.
const double liveFrameBudget = 0.030;

// Per refinement level of a width x height image (the levels of the image
// loop with refinement on): the positions it computes, each position of
// the image counted in exactly one level.
std::vector<long long> levelPositionCounts(int width, int height);

// The number of leading levels whose positions together cost at most
// budgetSeconds at secondsPerPosition: at least 1 (the first level is a
// handful of positions), at most positions.size(). A time per position
// that is not a positive finite number counts as unknown: 1 level then
// (the coarsest image; the next full frame measures the time).
int coarseLevelLimit(const std::vector<long long>& positions, double secondsPerPosition, double budgetSeconds);

// The coarsest level a coarse frame stops at when it cannot keep to its
// budget (a loaded machine, a costly volume): 16 x 16 blocks of a 768 x 768
// image, still a picture that shows where the volume turns. Fewer levels
// would save little (341 positions) and show a few flat squares.
const int minimumCoarseLevels = 5;

// The level limit of the next coarse frame after one of lastLimit levels
// took lastSeconds against budgetSeconds: one level fewer when it ran over,
// one more when even four times its time (about what one level more costs)
// fits, else the same; within minimumCoarseLevels..levelCount (levelCount
// alone when it is smaller). The limit follows what coarse
// frames really cost: their rays, a block apart, miss the caches far more
// than a full frame's, and a frame has a fixed cost besides its positions,
// so no time per position taken from other frames predicts them.
int nextCoarseLevelLimit(int lastLimit, double lastSeconds, double budgetSeconds, int levelCount);
