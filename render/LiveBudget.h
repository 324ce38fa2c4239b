#pragma once
// How much of a frame fits while the view is still moving. A frame cast
// while input goes on is a small picture of side x side rays (side =
// windowSide / k, the rays through the centres of its own pixels, cast as
// neighbours together), drawn scaled up smoothly; its side follows the
// measured time of the frames before, so that an image shows within about
// 30 ms of the input. Also the positions each refinement level of a full
// frame computes (the progress bar's share of a frame). GL-free.

#include <vector>

// Seconds a frame cast while the view moves may take. An input waits for
// the frame that is running (half of one on average, when frames follow
// each other without a gap), the poll that sees it end, and its own frame:
// about one and a half frames, within 30 ms.
const double movingFrameBudget = 0.020;

// Seconds a moving frame of the window's full side may take: where the
// whole image fits in this (a machine with many cores), the view moves at
// full resolution, at least 15 images a second, though an input then waits
// longer than movingFrameBudget promises.
const double fullMovingFrameBudget = 0.060;

// Per refinement level of a width x height image (the levels of the image
// loop with refinement on): the positions it computes, each position of
// the image counted in exactly one level.
std::vector<long long> levelPositionCounts(int width, int height);

// The sides a moving frame may have for a window of windowSide pixels,
// largest first: windowSide times 1, 5/6, 3/4, 2/3, 7/12, 1/2, 5/12, 3/8,
// 1/3, 7/24, 1/4, 5/24, 1/6 and 1/8 (k from 1 to 8; for 768: 768, 640, ...,
// 256, ..., 96), each at least 1.
std::vector<int> movingFrameSides(int windowSide);

// The side of the first moving frame when a full frame of the window took
// fullSeconds (its rays cost about what a moving frame's do): the largest
// side whose share of that time fits budgetSeconds; a time that is not a
// positive finite number gives windowSide / 4.
int firstMovingSide(int windowSide, double fullSeconds, double budgetSeconds);

// The side of the next moving frame after one of lastSide took lastSeconds:
// the time scales with the rays (the side squared); the window's side when
// its predicted time fits fullBudgetSeconds, else the largest side whose
// predicted time fits budgetSeconds; but at most one step of
// movingFrameSides above lastSide (a single fast frame does not jump to the
// full image). A time that is not a finite number of at least 0 keeps
// lastSide (taken to the nearest side of the list).
int nextMovingSide(int windowSide, int lastSide, double lastSeconds, double budgetSeconds,
                   double fullBudgetSeconds);
