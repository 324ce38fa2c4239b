#pragma once
// One ray-cast frame as plain data: the frame's constants, the caster, the
// ray positions of the box passes (or the precise rays' points, or the
// camera whose rays the cast computes itself) and the loop options, and the
// one routine that casts it. The viewer's plain
// render and its background frames both cast through castFrame, so they
// give the same bytes for the same request. GL-free.

#include "render/CameraRays.h"
#include "render/ImageLoop.h"

struct FrameRequest {
    RayFrame frame;
    RayCastFunction cast = nullptr;
    // True: the fast loop on every thread; false: the reference loop.
    bool fastLoop = true;
    // Byte path: RGBA entry and RGB exit colours of the box passes.
    const unsigned char* entryBytes = nullptr;
    const unsigned char* exitBytes = nullptr;
    // Precise path (used when entryPoints is set): float points and coverage.
    const float* entryPoints = nullptr;
    const float* exitPoints = nullptr;
    const unsigned char* coverage = nullptr;
    // Rays from the camera (frames cast while the view moves, of any
    // size): castFrame computes each pixel's ray from viewRays and box
    // (made for width x height) on the casting thread, as box colour bytes,
    // or as precise points when precise is set, instead of reading buffers.
    bool raysFromCamera = false;
    bool precise = false;
    ViewRays viewRays;
    RayBox box;
    int width = 0;
    int height = 0;
    bool progressiveRefinement = true;
    // Precise path: the number of passes (at least 1). Each pass casts every
    // pixel once more with its first sample moved (passSampleOffset); the
    // image is the mean of the passes, rounded. Pass 0 alone is the one-pass
    // image. The byte path always casts one pass. A frame's first pass is as
    // sharp as its last: the owner is shown it, and then each running mean,
    // as soon as it is whole (ImageLoopObserver::passDone), so a view at rest
    // converges instead of waiting for all of them.
    int passes = 1;
};

// The passes of a frame with "Smooth surfaces" on (RayOptions::
// smoothSurfaces): four take the rings of the sampling phase below what the
// eye sees on a skull CT; more add time and little else.
const int smoothSurfacePasses = 4;

// FrameRequest::passes for a still frame with these options.
inline int framePasses(const RayOptions& options) { return options.smoothSurfaces ? smoothSurfacePasses : 1; }

// Casts request into image (width * height * 3 bytes) and alpha (width *
// height bytes, may be null) through the loop it names; observer as for the
// image loops (cancel, level limit, reports). Passes after the first run
// once the first is whole (not for a level-limited frame), without
// refinement and without row reports, each followed by observer.passDone
// (but the last); a cancel during them leaves the mean of the passes done
// and sets ImageLoopStats::cancelled. The final image is the same whether
// or not passDone is set.
ImageLoopStats castFrame(const FrameRequest& request, unsigned char* image, const ImageLoopObserver& observer,
                         unsigned char* alpha = nullptr);
