#include "render/FrameCast.h"

#include <vector>

namespace {

// The rays of a frame that computes them from the camera, kept between
// frames of a thread (a moving frame casts many of the same size).
struct CameraRayBuffers {
    std::vector<unsigned char> entryBytes, exitBytes, coverage;
    std::vector<float> entryPoints, exitPoints;
};

// request with its ray buffers filled from its camera.
FrameRequest withCameraRays(const FrameRequest& request, CameraRayBuffers& buffers)
{
    FrameRequest r = request;
    const size_t pixels = size_t(r.width) * size_t(r.height);
    if (r.precise) {
        buffers.entryPoints.resize(pixels * 3);
        buffers.exitPoints.resize(pixels * 3);
        buffers.coverage.resize(pixels);
        fillRayPointBuffers(r.viewRays, buffers.entryPoints.data(), buffers.exitPoints.data(),
                            buffers.coverage.data());
        r.entryPoints = buffers.entryPoints.data();
        r.exitPoints = buffers.exitPoints.data();
        r.coverage = buffers.coverage.data();
    } else {
        buffers.entryBytes.resize(pixels * 4);
        buffers.exitBytes.resize(pixels * 3);
        fillBoxColourBuffers(r.viewRays, r.box, buffers.entryBytes.data(), buffers.exitBytes.data());
        r.entryBytes = buffers.entryBytes.data();
        r.exitBytes = buffers.exitBytes.data();
        r.entryPoints = nullptr;
    }
    r.raysFromCamera = false;
    return r;
}

} // namespace

ImageLoopStats castFrame(const FrameRequest& request, unsigned char* image, const ImageLoopObserver& observer,
                         unsigned char* alpha)
{
    if (request.raysFromCamera) {
        thread_local CameraRayBuffers buffers;
        return castFrame(withCameraRays(request, buffers), image, observer, alpha);
    }
    const FrameRequest& r = request;
    if (r.entryPoints != nullptr) {
        if (r.fastLoop)
            return runFastPreciseImageLoop(r.frame, r.cast, r.entryPoints, r.exitPoints, r.coverage, image, r.width,
                                           r.height, r.progressiveRefinement, observer, alpha);
        return runPreciseImageLoop(r.frame, r.cast, r.entryPoints, r.exitPoints, r.coverage, image, r.width,
                                   r.height, r.progressiveRefinement, observer, alpha);
    }
    if (r.fastLoop)
        return runFastImageLoop(r.frame, r.cast, r.entryBytes, r.exitBytes, image, r.width, r.height,
                                r.progressiveRefinement, observer, alpha);
    return runImageLoop(r.frame, r.cast, r.entryBytes, r.exitBytes, image, r.width, r.height,
                        r.progressiveRefinement, observer, alpha);
}
