// The two festive data sets. "xmax present": a wrapped box (z up) of
// cardboard under printed paper, two ribbons around it and a four-loop bow on
// top, with a ball, a half-filled bottle and a small dense case inside and
// empty space between them. "xmas tree": a potted tree (modelled z up, stored
// y up so that it stands upright in the viewer's first view) with a tapering
// trunk, tiers of drooping needled branches, hollow baubles hanging from
// branch tips on thin hooks, a garland spiralling round the cone and a star.

#include <cmath>

#include "tools/SampleDensities.h"

namespace {

const float edge = 0.012f;
const float pi = 3.14159265f;

// Distance to a vertical cylinder standing on its axis through (0, 0).
float cylinderDistance(Point p, float radius, float zLow, float zHigh)
{
    float radial = std::sqrt(p.x * p.x + p.y * p.y) - radius;
    float axial = std::max(zLow - p.z, p.z - zHigh);
    return std::max(radial, axial);
}

float fract(float v) { return v - std::floor(v); }

} // namespace

float presentDensity(Point p)
{
    const Point boxCenter = {0.0f, 0.0f, -0.2f};
    const Point boxHalf = {0.6f, 0.6f, 0.45f};
    const float boxTop = boxCenter.z + boxHalf.z;
    float v = 0.0f;
    float box = boxDistance(p, boxCenter, boxHalf, 0.03f);
    if (box < 0.05f) {
        // Corrugated cardboard inside, then paper printed with dots.
        paint(v, 0.33f + 0.05f * std::sin(p.x * 140.0f + p.y * 140.0f), shellDistance(box + 0.034f, 0.012f), edge);
        Point cell = {fract(p.x * 6.0f) - 0.5f, fract(p.y * 6.0f) - 0.5f, fract(p.z * 6.0f) - 0.5f};
        float print = length(cell) < 0.3f ? 0.68f : 0.52f;
        paint(v, print, shellDistance(box + 0.008f, 0.008f), edge * 0.6f);
        // Two ribbons lying on the paper, one in each vertical plane.
        float band = std::min(std::fabs(p.x) - 0.09f, std::fabs(p.y) - 0.09f);
        paint(v, 0.88f, std::max(shellDistance(box - 0.012f, 0.012f), band), edge * 0.6f);

        // Contents.
        paint(v, 0.7f, shellDistance(length(p - Point{0.22f, 0.18f, -0.38f}) - 0.22f, 0.015f), edge);
        float bottle = capsuleDistance(p, {-0.25f, -0.2f, -0.52f}, {-0.25f, -0.2f, -0.05f}, 0.1f, 0.1f);
        bottle = smoothUnion(bottle, capsuleDistance(p, {-0.25f, -0.2f, -0.05f}, {-0.25f, -0.2f, 0.12f}, 0.035f, 0.035f),
                             0.05f);
        paint(v, 0.6f, shellDistance(bottle + 0.012f, 0.012f), edge);
        paint(v, 0.25f, std::max(bottle + 0.024f, p.z + 0.3f), edge);
        paint(v, 1.0f, boxDistance(p, {-0.25f, 0.3f, -0.57f}, {0.1f, 0.08f, 0.06f}, 0.02f), edge);
    }
    if (p.z > boxTop - 0.02f) {
        // The bow: a knot, four hollow loops and two tails.
        for (float side = -1.0f; side <= 1.0f; side += 2.0f) {
            float loopX = ellipsoidDistance(p, {side * 0.2f, 0.0f, boxTop + 0.11f}, {0.19f, 0.075f, 0.12f});
            float loopY = ellipsoidDistance(p, {0.0f, side * 0.19f, boxTop + 0.09f}, {0.075f, 0.17f, 0.1f});
            float loops = std::min(shellDistance(loopX, 0.012f), shellDistance(loopY, 0.012f));
            paint(v, 0.88f, std::max(loops, boxTop + 0.025f - p.z), edge * 0.6f);
            Point tailEnd = {side * 0.34f, side * 0.42f, boxTop + 0.025f};
            paint(v, 0.88f, capsuleDistance(p, {0.0f, 0.0f, boxTop + 0.04f}, tailEnd, 0.025f, 0.02f), edge * 0.6f);
        }
        paint(v, 0.95f, ellipsoidDistance(p, {0.0f, 0.0f, boxTop + 0.06f}, {0.08f, 0.08f, 0.06f}), edge);
    }
    return v;
}

float xmasTreeDensity(Point grid)
{
    // The viewer's camera starts looking down the z axis with y up; the tree
    // is modelled with z up and turned so that it stands in that view.
    Point p = {grid.x, grid.z, grid.y};
    float v = 0.0f;
    float r = std::sqrt(p.x * p.x + p.y * p.y);
    if (r > 0.8f || p.z > 0.98f)
        return 0.0f;

    // Pot with soil, and the trunk.
    if (p.z < -0.7f && r < 0.34f) {
        float pot = std::max(r - (0.28f + 0.1f * (p.z + 0.98f)), std::fabs(p.z + 0.86f) - 0.12f);
        paint(v, 0.72f, shellDistance(pot + 0.02f, 0.02f), edge);
        paint(v, 0.42f + 0.1f * (fractalNoise(p, 30.0f, 501) - 0.5f), std::max(pot + 0.04f, p.z + 0.77f), edge);
    }
    float trunkRadius = mix(0.055f, 0.02f, clamp01((p.z + 0.8f) / 1.6f));
    paint(v, 0.5f + 0.08f * std::sin(r * 400.0f), cylinderDistance(p, trunkRadius, -0.85f, 0.8f), edge);

    // Tiers of branches; at each height only the nearest branch of the few
    // tiers that can reach it is evaluated.
    float theta = std::atan2(p.y, p.x);
    const int tiers = 14;
    for (int k = 0; k < tiers; ++k) {
        float zk = -0.6f + 0.1f * float(k);
        if (p.z > zk + 0.1f || p.z < zk - 0.32f)
            continue;
        float reach = 0.72f * (0.82f - zk) / 1.42f;
        int count = 5 + int(8.0f * reach / 0.72f);
        float step = 2.0f * pi / float(count);
        float offset = 2.39996f * float(k);
        int j = int(std::lround((theta - offset) / step));
        float angle = offset + float(j) * step;
        j = ((j % count) + count) % count;
        Point base = {0.0f, 0.0f, zk + 0.02f};
        Point tip = {reach * std::cos(angle), reach * std::sin(angle), zk - 0.25f * reach};
        float branch = capsuleDistance(p, base, tip, 0.022f, 0.008f);
        if (branch < 0.06f) {
            float needles = 0.12f + 0.18f * fractalNoise(p, 45.0f, 502);
            paint(v, needles, branch - 0.05f, 0.02f);
            paint(v, 0.45f, branch, edge);
        }
        if (hashUnit(k, j, 0, 503) < 0.45f) {
            Point hang = base + (tip - base) * 0.85f;
            Point bauble = hang - Point{0.0f, 0.0f, 0.075f};
            float sphere = length(p - bauble) - 0.045f;
            if (sphere < 0.03f) {
                float glass = hashUnit(k, j, 1, 503) < 0.5f ? 1.0f : 0.85f;
                paint(v, glass, shellDistance(sphere + 0.01f, 0.01f), edge * 0.6f);
                paint(v, 0.9f, capsuleDistance(p, hang, bauble + Point{0.0f, 0.0f, 0.045f}, 0.004f, 0.004f), edge * 0.5f);
            }
        }
    }

    // Garland: a helix round the cone. Its distance is taken from the helix
    // point at the same height: the offset across the helix counts fully,
    // the offset along it only by the sine of the helix's slope.
    if (p.z > -0.62f && p.z < 0.66f) {
        float turns = 4.0f;
        float t = (p.z + 0.62f) / 1.28f;
        float helixAngle = 2.0f * pi * turns * t;
        float helixRadius = 0.72f * (0.82f - p.z) / 1.42f - 0.06f;
        float c = std::cos(helixAngle), s = std::sin(helixAngle);
        float dx = p.x - helixRadius * c;
        float dy = p.y - helixRadius * s;
        float across = dx * c + dy * s;
        float along = -dx * s + dy * c;
        float slope = 1.28f / (2.0f * pi * turns * std::max(helixRadius, 0.05f));
        along *= slope / std::sqrt(1.0f + slope * slope);
        paint(v, 0.95f, std::sqrt(across * across + along * along) - 0.012f, edge * 0.6f);
    }

    // Five-pointed star in the x-z plane on the top.
    Point star = {p.x, p.y, p.z - 0.86f};
    float rho = std::sqrt(star.x * star.x + star.z * star.z);
    if (rho < 0.14f) {
        float phi = std::atan2(star.x, star.z);
        float wave = std::fabs(fract(phi * 5.0f / (2.0f * pi)) - 0.5f) * 2.0f;
        float outline = mix(0.11f, 0.045f, wave);
        paint(v, 1.0f, std::max((rho - outline) * 0.7f, std::fabs(star.y) - 0.018f), edge * 0.6f);
    }
    return v;
}
