/*
 * Chooses the casting function for a set of render options and runs single rays through it. The
 * reference walk defined here is instantiated through dispatchRayOptions, while the fast path
 * comes from selectFastRayCaster. The castRay overload for colour bytes first builds a segment and
 * then takes the same route as the one for segments.
 */
#include "render/CastRay.h"

#include "render/FastCast.h"
#include "render/RayKernel.h"

namespace {

// The reference walk: the kernel at every step, no skipping, no early stop,
// the frame's own arrays.
template <class K>
struct ReferenceWalk {
    static RayColor cast(const RayFrame& frame, const RaySegment& ray, RayCounters& counters)
    {
        const RayInputs in(frame, false);
        RayMarch m;
        beginMarch<K::adaptive>(m, in.stepSize, ray);
        typename CompositorFor<K::mode, K::preshading>::type compositor;
        // Counted in a local so the march keeps it in a register.
        unsigned long long steps = 0;
        NoCellGradients cornerByCorner;
        while (m.remaining > 0.0f) {
            ++steps;
            int x0, y0, z0, x1, y1, z1;
            sampleCell<K::trilinear>(m.sx, m.sy, m.sz, x0, y0, z0, x1, y1, z1);
            // A step whose cell lies outside the grid adds no colour, but it is still counted and
            // the march still advances.
            if (in.inside(x0, y0, z0, x1, y1, z1))
                sampleStep<K>(in, m, compositor, x0, y0, z0, x1, y1, z1, false, cornerByCorner);
            advanceMarch(m);
        }
        counters.samples += steps;
        return compositor.finish(in.colorTable);
    }

    static RayCastFunction entry() { return &cast; }
};

} // namespace

RayCastFunction selectRayCaster(const RayOptions& options, RayPath path)
{
    if (path == RayPath::fast)
        return selectFastRayCaster(options);
    return dispatchRayOptions<ReferenceWalk, RayCastFunction>(options);
}

RayColor castRay(const RayFrame& frame, const RaySegment& ray, RayPath path)
{
    RayCastFunction cast = selectRayCaster(frame.options, path);
    if (!cast)
        return RayColor{0, 0, 0, 0};
    // The casting function needs somewhere to add its sample count; for a single ray the count is
    // dropped.
    RayCounters counters;
    return cast(frame, ray, counters);
}

RayColor castRay(const RayFrame& frame, const unsigned char* entry, const unsigned char* exit)
{
    return castRay(frame, raySegmentFromBytes(frame, entry, exit), RayPath::reference);
}
