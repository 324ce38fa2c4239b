// "hurricane": a spiralling storm seen from above (z up). A clear eye at the
// centre, a tall eyewall that leans outwards with height, logarithmic rain
// bands winding into it and turbulent cloud texture, all inside a slab of
// sky with empty space above and below.

#include <cmath>

#include "tools/SampleDensities.h"

float hurricaneDensity(Point p)
{
    const float bottom = -0.3f;
    float r = std::sqrt(p.x * p.x + p.y * p.y);
    if (r > 1.0f || p.z < bottom - 0.06f || p.z > 0.36f)
        return 0.0f;
    float theta = std::atan2(p.y, p.x);
    float turbulence = fractalNoise(p, 7.0f, 201);

    // Rain bands: three arms along logarithmic spirals, frayed by noise.
    const float arms = 3.0f;
    float phase = arms * (theta - 2.4f * std::log(std::max(r, 0.02f))) + 2.0f * (turbulence - 0.5f);
    float bands = smoothStep(0.25f, 0.85f, 0.5f + 0.5f * std::cos(phase));
    float envelope = 1.0f - smoothStep(0.55f, 0.95f, r);
    float cloud = bands * envelope * (0.75f - 0.3f * r);

    // Eyewall: a ring that widens with height (the stadium shape of an eye).
    float wallRadius = 0.13f + 0.12f * (p.z - bottom);
    float wall = std::exp(-std::pow((r - wallRadius) / 0.045f, 2.0f));
    cloud = std::max(cloud, wall);
    // A thin veil of cloud everywhere inside the storm.
    cloud = std::max(cloud, 0.18f * envelope);
    cloud *= smoothStep(0.05f, 0.1f + 0.08f * (p.z - bottom), r);

    // Cloud tops fall off away from the centre; the base is flat.
    float top = 0.3f - 0.2f * r + 0.05f * (turbulence - 0.5f);
    float slab = std::max(bottom - p.z, p.z - top);
    cloud *= softInside(slab, 0.04f);
    cloud *= 0.55f + 0.45f * fractalNoise(p, 18.0f, 202);
    return clamp01(1.15f * cloud);
}
