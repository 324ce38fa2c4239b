#pragma once
// What one ray needs and nothing else: plain pointers to the volume's voxel
// values and gradient magnitudes, the three transfer-function tables, the
// options of the frame and the constants computed once per frame. Built by
// the ray caster's GL shell from the program's globals and by the tests and
// the benchmark from their own data, so the sampling core never touches a
// global or a GL header.

#include <cstdint>

#include "base/Vector3.h"
#include "render/RenderMode.h"
#include "transfer/TableSize.h"

// Voxel data in the index order x + width * (y + height * z).
struct RayVolume {
    const float* values = nullptr;
    // Same length and order as values; must not be null (use zeros).
    const float* gradientMagnitudes = nullptr;
    // Optional: the 16-bit samples the values are made from, same length
    // and order, and the float each sample stands for (65536 entries,
    // volume/Volume.h volumeSampleValues). Where set, every value the ray
    // caster reads is sampleValues[samples[i]] (voxelValue below), the very
    // float values[i] holds, from two bytes a voxel that stay resident
    // instead of floats made on demand.
    const uint16_t* samples = nullptr;
    const float* sampleValues = nullptr;
    // Optional: the gradient magnitudes in the bricks of
    // volume/MagnitudeBricks.h, read instead of gradientMagnitudes where set
    // (the same floats; a ray then needs a few bricks of the cache where
    // the index order needs a page for every row it crosses).
    const float* brickedMagnitudes = nullptr;
    // The magnitudes (in index order and in bricks) are made on demand
    // (volume/VoxelCache): the fast loop makes what a tile of rays will
    // read before it casts them (render/MagnitudeFootprint.h).
    bool magnitudesOnDemand = false;
    int width = 1;
    int height = 1;
    int depth = 1;
    // The identity of the data (Volume::getGeneration): it changes with
    // every load, so caches of what is computed from the voxels key on it.
    // 0 where the frame's maker has no loads (tests, tools), whose arrays
    // then stand for their data by their addresses and size alone.
    uint64_t generation = 0;
};

// The value of voxel i (index x + width * (y + height * z)).
__attribute__((always_inline)) inline float voxelValue(const RayVolume& volume, long long i)
{
    return volume.samples ? volume.sampleValues[volume.samples[i]] : volume.values[i];
}

// The tables of transferTableSize (1024) entries; entry k stands for
// position k / 1023.
struct RayTables {
    const float* opacity = nullptr;
    // 1024 R, G, B triples, entry k at 3k.
    const float* color = nullptr;
    const float* gradientOpacity = nullptr;
};

// The user's choices for one frame (the control panel's options). The
// kernel reads the mode, the step, the sampling and shading switches and
// the ambient term; the last two are read by whoever makes the frame's ray
// positions and by the image loop, never by the kernel.
struct RayOptions {
    RenderMode renderMode = renderModeAccumulate;
    float stepSize = 1.0f;
    bool trilinear = true;
    bool adaptiveStep = true;
    bool preshading = true;
    bool lighting = true;
    float ambientTerm = 0.2f;
    bool progressiveRefinement = true;
    // Float entry and exit points from the camera instead of the box passes'
    // bytes (views/PreciseRays).
    bool preciseRays = false;
    // "Smooth surfaces": lit samples take their normal from the gradient of
    // the interpolated field (render/Shading.h fieldNormalAt) instead of the
    // blend of the corners' unit gradient vectors, and their gradient
    // opacity from its length instead of the blended magnitudes
    // (render/RayKernel.h compositeSample), and preshaded sample
    // colours are composited as floats instead of being cut to whole bytes
    // first; the frame is cast on the precise path in smoothSurfacePasses
    // passes (render/FrameCast.h).
    bool smoothSurfaces = false;
    // "Fill light": the light is the key, the ambient term comes from the
    // viewer's eye (RayFrame::eyeDir) instead of evenly from every side
    // (render/Shading.h shadeFromKeyAndFill).
    bool fillLight = false;
};

// Every field compared: a frame cast with equal options gives equal bytes.
inline bool operator==(const RayOptions& a, const RayOptions& b)
{
    // A field added above belongs in this comparison too (the live view
    // restarts a frame only when it sees a difference). The size check
    // catches a forgotten float or int, not a bool that fits the tail
    // padding; tests/gl/frame_inputs_gl_test.cpp checks that every option of
    // the settings table changes the frame's inputs.
    static_assert(sizeof(RayOptions) == 20, "compare every field of RayOptions");
    return a.renderMode == b.renderMode && a.stepSize == b.stepSize && a.trilinear == b.trilinear &&
           a.adaptiveStep == b.adaptiveStep && a.preshading == b.preshading && a.lighting == b.lighting &&
           a.ambientTerm == b.ambientTerm && a.progressiveRefinement == b.progressiveRefinement &&
           a.preciseRays == b.preciseRays && a.smoothSurfaces == b.smoothSurfaces && a.fillLight == b.fillLight;
}
inline bool operator!=(const RayOptions& a, const RayOptions& b) { return !(a == b); }

struct RayFrame {
    RayVolume volume;
    RayTables tables;
    RayOptions options;
    // Voxel units per colour step of the entry and exit bytes.
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    float scaleZ = 0.0f;
    // Unit light direction in the volume's own frame, or zero.
    Vector3 lightDir;
    // With RayOptions::fillLight: the unit direction towards the viewer's
    // eye in the volume's frame (render/LightDirection.h eyeDirection), the
    // fill light's; else zero.
    Vector3 eyeDir;

    // Optional, read by the fast path only (render/FastPath.h): one flag per brick of BrickGrid::brickSize^3
    // voxels, non-zero where no sample whose cell the brick covers can have
    // an opacity other than 0 under this frame's opacity table; index
    // bx + bricksX * (by + bricksY * bz).
    const unsigned char* emptyBricks = nullptr;
    int bricksX = 0;
    int bricksY = 0;
    int bricksZ = 0;
    // True when every opacity and gradient-opacity entry lies in [0, 1], as
    // the table builders make them: the fast path's early ray termination
    // relies on it (an accumulated opacity then never leaves [0, 1]).
    bool tablesInUnitRange = false;
    // A frame cast while the view moves, which the fast path may
    // approximate where exact steps cost most (render/FastCast.h); every
    // other frame, and every image saved, keeps the exact rule.
    bool whileMoving = false;
};

// A frame while moving stops an accumulate ray once its opacity reaches
// this (where the tables keep opacities in [0, 1]): what the rest of the
// ray could add is at most 2 % of its colour, while the samples up to it
// keep their places. Its only approximation: longer steps, or empty bricks
// crossed at the step size where the exact rule reads magnitudes, move
// every later sample, and on a skull the rings of the sampling phase then
// land elsewhere (the framed, resampled head CT fell to 33 dB PSNR of the
// exact frame with both).
const float movingStopOpacity = 0.98f;

// frame as it is cast while the view moves: whileMoving set.
inline RayFrame movingFrameOf(RayFrame frame)
{
    frame.whileMoving = true;
    return frame;
}

// Fills in the per-frame constants: the scales from the volume's size;
// eyeDir is kept where options.fillLight is set.
inline RayFrame makeRayFrame(const RayVolume& volume, const RayTables& tables, const RayOptions& options,
                             const Vector3& lightDir, const Vector3& eyeDir = Vector3())
{
    RayFrame frame;
    frame.volume = volume;
    frame.tables = tables;
    frame.options = options;
    frame.scaleX = float(volume.width / 255.0);
    frame.scaleY = float(volume.height / 255.0);
    frame.scaleZ = float(volume.depth / 255.0);
    frame.lightDir = lightDir;
    if (options.fillLight)
        frame.eyeDir = eyeDir;
    return frame;
}
