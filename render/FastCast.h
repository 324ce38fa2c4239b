#pragma once
// The ray caster's fast walk of the one kernel (render/RayKernel.h): the
// same samples, arithmetic and bytes as the reference walk of
// render/CastRay.cpp, with less work per ray:
// - bricks of zero opacity (RayFrame::emptyBricks) are crossed without
//   sampling: the float additions of the position go on step by step, so
//   every later sample lies exactly where the reference puts it; with
//   adaptive steps the magnitude alone is still read (it sets the step;
//   the value, classification and shading are skipped), except in a flat
//   brick (every magnitude its cells read is exactly 0), where the step is
//   exactly the step size and nothing is read;
// - an accumulate ray stops once no later sample can change its bytes (only
//   where RayFrame::tablesInUnitRange says the opacities lie in [0, 1]): at
//   an accumulated opacity of exactly 1 (every later weight is then 0), and
//   with preshading once, per channel, the largest sum the rest of the ray
//   can add (a bound that covers float rounding, see laterColorBound in
//   FastCast.cpp) leaves the byte as it is or the channel is saturated;
// - a lit sample in a cell off the grid border computes its eight corner
//   gradient vectors together (cellGradientVectors: eight lanes on AVX2 and AVX-512,
//   four on SSE4), once per cell a ray samples, instead of one after the
//   other; with "Smooth surfaces" a lit sample in a cell two voxels off the
//   border takes its eight corners' field gradients together
//   (cellFieldGradients, eight lanes), each corner's by the operations of
//   fieldGradientInside;
// - no powf where the step factor is 1 (powf(x, 1) is x);
// - packets: several rays march interleaved, each with its own state and
//   its own operation order, and the memory of each ray's next sample is
//   requested right after its step, while the other rays take theirs, so
//   the waits for memory of different rays overlap instead of queueing
//   (with adaptive steps each sample's position depends on the previous
//   sample's magnitude, so one ray alone cannot ask ahead);
// - with trilinear sampling the packet's rays march side by side in vector
//   lanes, two groups taking turns: the cell, weights, magnitude, adaptive
//   spacing, value and classification of every lane take one instruction
//   each, and a lane whose sample counts is composited alone through the
//   kernel.
// Frames cast while the view moves alone (RayFrame::whileMoving, made by
// movingFrameOf; never a frame at rest or a saved image) approximate: an
// accumulate ray stops at an opacity of movingStopOpacity, and rays that
// march in lanes sum each sample's eight corners (value and magnitude) in
// float instead of double (RayInputs::floatSums: a few units in the
// float's last place, so the adaptive steps, and with them where samples
// land, move by far less than a voxel's thousandth over a ray). At 768 x 768 such a frame
// stays above 40 dB PSNR of the exact one on the benchmarks' volume and the
// head CT, framed as the viewer shows it (tests/tools/
// moving_frame_quality_test).
// GL-free.

#include "render/RaySegment.h"

// One ray at a time; selectRayCaster(options, RayPath::fast) returns this.
RayCastFunction selectFastRayCaster(const RayOptions& options);

// Casts count rays, colours[i] for rays[i]; counters grows by what they did.
typedef void (*RayPacketFunction)(const RayFrame& frame, const RaySegment* rays, int count, RayColor* colors,
                                  RayCounters& counters);

// The packet caster for the options, null for a mode other than 3 to 5.
RayPacketFunction selectFastPacketCaster(const RayOptions& options);

// The corner gradient vectors of an interior cell as the fast walk computes
// them on the instruction set it runs on (render/CellGradients.h), for the
// tests: the walk itself calls the vector code inline. gradient[c][j]:
// component c (x, y, z) of the vector in lane j.
void computeCellGradientVectors(const RayVolume& volume, int x0, int y0, int z0, int x1, int y1, int z1,
                                float gradient[3][8]);
