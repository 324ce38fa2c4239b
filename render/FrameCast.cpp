#include "render/FrameCast.h"

#include <cstdint>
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

ImageLoopStats castPass(const FrameRequest& r, unsigned char* image, const ImageLoopObserver& observer,
                        unsigned char* alpha, bool refinement, int pass)
{
    if (r.entryPoints != nullptr) {
        if (r.fastLoop)
            return runFastPreciseImageLoop(r.frame, r.cast, r.entryPoints, r.exitPoints, r.coverage, image, r.width,
                                           r.height, refinement, observer, alpha, pass);
        return runPreciseImageLoop(r.frame, r.cast, r.entryPoints, r.exitPoints, r.coverage, image, r.width,
                                   r.height, refinement, observer, alpha, pass);
    }
    if (r.fastLoop)
        return runFastImageLoop(r.frame, r.cast, r.entryBytes, r.exitBytes, image, r.width, r.height, refinement,
                                observer, alpha);
    return runImageLoop(r.frame, r.cast, r.entryBytes, r.exitBytes, image, r.width, r.height, refinement, observer,
                        alpha);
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
    ImageLoopStats stats = castPass(r, image, observer, alpha, r.progressiveRefinement, 0);
    const bool whole = !stats.cancelled && stats.levelsDone == stats.levelCount;
    if (r.entryPoints == nullptr || r.passes <= 1 || !whole || r.width < 1 || r.height < 1)
        return stats;
    // The later passes go to a buffer of their own; the sums of the
    // channels (and alpha) of every pass give the mean, written to the image
    // after each pass (the image shown or kept meanwhile is always a whole
    // mean of the passes done).
    const size_t pixels = size_t(r.width) * size_t(r.height);
    std::vector<unsigned char> passImage(pixels * 3), passAlpha(pixels);
    std::vector<uint32_t> sums(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        for (int k = 0; k < 3; ++k)
            sums[4 * i + size_t(k)] = image[3 * i + size_t(k)];
        sums[4 * i + 3] = alpha ? alpha[i] : 0u;
    }
    if (observer.passDone)
        observer.passDone(observer.context, 1, r.passes);
    ImageLoopObserver quiet;
    quiet.cancel = observer.cancel;
    for (int pass = 1; pass < r.passes; ++pass) {
        const ImageLoopStats more = castPass(r, passImage.data(), quiet, passAlpha.data(), false, pass);
        stats.raysCast += more.raysCast;
        stats.rays.add(more.rays);
        if (more.cancelled) {
            stats.cancelled = true;
            return stats;
        }
        const uint32_t n = uint32_t(pass + 1), half = n / 2;
        for (size_t i = 0; i < pixels; ++i) {
            for (int k = 0; k < 3; ++k) {
                uint32_t& sum = sums[4 * i + size_t(k)];
                sum += passImage[3 * i + size_t(k)];
                image[3 * i + size_t(k)] = (unsigned char)((sum + half) / n);
            }
            sums[4 * i + 3] += passAlpha[i];
            if (alpha)
                alpha[i] = (unsigned char)((sums[4 * i + 3] + half) / n);
        }
        if (observer.passDone && pass + 1 < r.passes)
            observer.passDone(observer.context, pass + 1, r.passes);
    }
    return stats;
}
