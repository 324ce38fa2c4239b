#include "render/FrameCast.h"

ImageLoopStats castFrame(const FrameRequest& request, unsigned char* image, const ImageLoopObserver& observer,
                         unsigned char* alpha)
{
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
