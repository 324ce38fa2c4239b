// The two animals. "lobster": a lobster lying flat (z up, head towards +y)
// with carapace, six abdominal segments, a tail fan, two claws of unequal
// size, walking legs and hair-thin antennae. "stagbeetle": a stag beetle
// (z up, head towards +y) with wing cases split by a seam, thorax, head,
// eyes, large antler-like mandibles with a tooth each, six jointed legs and
// clubbed antennae. Shells are thin and bright, flesh inside is soft.

#include <cmath>

#include "tools/SampleDensities.h"

namespace {

const float edge = 0.012f;

// A body part with flesh inside a shell just under its surface. Painting
// parts one after another leaves the earlier shell where they overlap, so
// the joints between segments show.
void paintShelled(float& v, float distance, float shell, float flesh, float halfThickness)
{
    if (distance > edge)
        return;
    paint(v, flesh, distance, edge);
    paint(v, shell, shellDistance(distance + halfThickness, halfThickness), edge);
}

// Capsules through a chain of joints with radii from first to last.
float chainDistance(Point p, const Point* joints, int count, float firstRadius, float lastRadius)
{
    float distance = 1e9f;
    for (int i = 0; i + 1 < count; ++i) {
        float ra = mix(firstRadius, lastRadius, float(i) / float(count - 1));
        float rb = mix(firstRadius, lastRadius, float(i + 1) / float(count - 1));
        distance = std::min(distance, capsuleDistance(p, joints[i], joints[i + 1], ra, rb));
    }
    return distance;
}

} // namespace

float lobsterDensity(Point p)
{
    if (std::fabs(p.z) > 0.2f)
        return 0.0f;
    float spots = fractalNoise(p, 25.0f, 301);
    float shell = 0.72f + 0.3f * spots;
    float flesh = 0.3f + 0.06f * (fractalNoise(p, 10.0f, 302) - 0.5f);
    const float half = 0.018f;
    float v = 0.0f;
    for (int i = 5; i >= 0; --i) {
        float f = float(i);
        Point center = {0.0f, -0.2f - 0.1f * f, 0.0f};
        paintShelled(v, ellipsoidDistance(p, center, {0.15f - 0.01f * f, 0.07f, 0.11f - 0.008f * f}), shell, flesh, half);
    }
    paintShelled(v, ellipsoidDistance(p, {0.0f, -0.84f, 0.0f}, {0.05f, 0.1f, 0.025f}), shell, flesh, 0.01f);
    for (float side = -1.0f; side <= 1.0f; side += 2.0f) {
        paintShelled(v, ellipsoidDistance(p, {side * 0.07f, -0.82f, 0.0f}, {0.045f, 0.11f, 0.02f}), shell, flesh, 0.01f);
        paintShelled(v, ellipsoidDistance(p, {side * 0.14f, -0.79f, 0.0f}, {0.045f, 0.1f, 0.02f}), shell, flesh, 0.01f);
    }
    paintShelled(v, ellipsoidDistance(p, {0.0f, 0.12f, 0.0f}, {0.16f, 0.3f, 0.13f}), shell, flesh, half);
    paint(v, shell, capsuleDistance(p, {0.0f, 0.4f, 0.03f}, {0.0f, 0.55f, 0.04f}, 0.03f, 0.01f), edge);

    for (float side = -1.0f; side <= 1.0f; side += 2.0f) {
        // The crusher claw is bigger than the cutter.
        float size = side > 0.0f ? 1.15f : 0.95f;
        Point arm[3] = {{side * 0.12f, 0.32f, 0.0f}, {side * 0.28f, 0.45f, 0.0f}, {side * 0.32f, 0.58f, 0.0f}};
        paintShelled(v, chainDistance(p, arm, 3, 0.035f, 0.045f), shell, flesh, 0.012f);
        paintShelled(v, ellipsoidDistance(p, {side * 0.36f, 0.68f, 0.0f}, Point{0.12f, 0.15f, 0.07f} * size), shell, flesh,
                     half);
        float fixedFinger = capsuleDistance(p, {side * 0.29f, 0.78f, 0.0f}, {side * 0.25f, 0.98f, 0.0f}, 0.045f * size, 0.01f);
        float movingFinger = capsuleDistance(p, {side * 0.44f, 0.77f, 0.0f}, {side * 0.39f, 0.97f, 0.0f}, 0.04f * size, 0.01f);
        paintShelled(v, std::min(fixedFinger, movingFinger), shell, flesh, 0.012f);
        for (int j = 0; j < 4; ++j) {
            float f = float(j);
            Point leg[3] = {{side * 0.13f, 0.2f - 0.07f * f, -0.03f},
                            {side * 0.35f, 0.17f - 0.09f * f, -0.06f},
                            {side * 0.5f, 0.07f - 0.1f * f, -0.12f}};
            paint(v, shell, chainDistance(p, leg, 3, 0.018f, 0.011f), edge);
        }
        Point antenna[3] = {{side * 0.05f, 0.38f, 0.04f}, {side * 0.3f, 0.7f, 0.05f}, {side * 0.65f, 0.97f, 0.06f}};
        paint(v, shell, chainDistance(p, antenna, 3, 0.012f, 0.008f), edge);
        paint(v, 0.95f, length(p - Point{side * 0.05f, 0.42f, 0.06f}) - 0.022f, edge);
    }
    return v;
}

float stagBeetleDensity(Point p)
{
    // Nothing of the beetle reaches beyond this box; skipping the empty space
    // halves the generation time.
    if (std::fabs(p.x) > 0.75f || p.y < -0.84f || p.y > 1.0f || p.z < -0.5f || p.z > 0.26f)
        return 0.0f;
    float shell = 0.82f + 0.18f * fractalNoise(p, 20.0f, 401);
    float flesh = 0.3f + 0.06f * (fractalNoise(p, 9.0f, 402) - 0.5f);
    const float half = 0.02f;
    float v = 0.0f;

    float abdomen = ellipsoidDistance(p, {0.0f, -0.32f, 0.02f}, {0.3f, 0.48f, 0.2f});
    paintShelled(v, abdomen, shell, flesh, half);
    // The seam where the two wing cases meet along the back.
    float groove = std::max(std::fabs(abdomen + 0.02f) - 0.03f, 0.1f - p.z);
    paint(v, 0.12f, std::max(std::fabs(p.x) - 0.008f, groove), edge * 0.5f);
    paintShelled(v, ellipsoidDistance(p, {0.0f, 0.24f, 0.03f}, {0.27f, 0.15f, 0.14f}), shell, flesh, half);
    paintShelled(v, ellipsoidDistance(p, {0.0f, 0.45f, 0.02f}, {0.24f, 0.11f, 0.09f}), shell, flesh, half);

    for (float side = -1.0f; side <= 1.0f; side += 2.0f) {
        paint(v, 1.0f, length(p - Point{side * 0.22f, 0.46f, 0.04f}) - 0.04f, edge);
        Point mandible[4] = {{side * 0.1f, 0.52f, 0.02f},
                             {side * 0.27f, 0.64f, 0.05f},
                             {side * 0.33f, 0.8f, 0.07f},
                             {side * 0.13f, 0.97f, 0.08f}};
        float jaw = chainDistance(p, mandible, 4, 0.055f, 0.014f);
        jaw = std::min(jaw, capsuleDistance(p, {side * 0.31f, 0.76f, 0.06f}, {side * 0.2f, 0.8f, 0.06f}, 0.025f, 0.008f));
        paint(v, 0.95f, jaw, edge);
        for (int j = 0; j < 3; ++j) {
            float y = 0.22f - 0.2f * float(j);
            float reach = float(j - 1);
            Point leg[4] = {{side * 0.2f, y, -0.08f},
                            {side * 0.45f, y + 0.12f * reach + 0.03f, -0.02f},
                            {side * 0.62f, y + 0.28f * reach, -0.3f},
                            {side * 0.68f, y + 0.36f * reach, -0.45f}};
            paint(v, shell, chainDistance(p, leg, 4, 0.03f, 0.01f), edge);
        }
        Point antenna[3] = {{side * 0.16f, 0.5f, 0.05f}, {side * 0.3f, 0.62f, 0.1f}, {side * 0.42f, 0.6f, 0.12f}};
        float feeler = chainDistance(p, antenna, 3, 0.012f, 0.012f);
        feeler = std::min(feeler, length(p - antenna[2]) - 0.03f);
        paint(v, shell, feeler, edge);
    }
    return v;
}
