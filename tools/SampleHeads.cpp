// The two head data sets: "cthead", an upright head with skin, skull, brain,
// ventricles, eyes, jaw and spine, and "skewed head", the same anatomy with a
// brighter skull, sheared along y the way a scan taken with a tilted gantry
// comes out. Head frame: z up, the face looking towards -y, the cranium
// about 1.3 wide.

#include <cmath>

#include "tools/SampleDensities.h"

namespace {

const float edge = 0.014f;
const float air = 0.0f;
const float csf = 0.13f;
const float bone = 0.94f;
const float enamel = 1.0f;

struct HeadStyle {
    float skin;       // soft-tissue intensity
    float boneBoost;  // added to every bone
    bool brainDetail; // folds, gray and white matter
};

const Point craniumCenter = {0.0f, 0.05f, 0.2f};

float skinDistance(Point p)
{
    float cranium = ellipsoidDistance(p, craniumCenter, {0.62f, 0.74f, 0.68f});
    float face = ellipsoidDistance(p, {0.0f, -0.2f, -0.25f}, {0.46f, 0.55f, 0.5f});
    float neck = capsuleDistance(p, {0.0f, 0.12f, -0.5f}, {0.0f, 0.12f, -1.4f}, 0.3f, 0.3f);
    float nose = capsuleDistance(p, {0.0f, -0.68f, 0.0f}, {0.0f, -0.83f, -0.22f}, 0.05f, 0.085f);
    float head = smoothUnion(smoothUnion(cranium, face, 0.15f), neck, 0.15f);
    head = smoothUnion(head, nose, 0.05f);
    for (float side = -1.0f; side <= 1.0f; side += 2.0f) {
        float ear = ellipsoidDistance(p, {side * 0.62f, 0.1f, -0.02f}, {0.05f, 0.1f, 0.15f});
        head = smoothUnion(head, ear, 0.04f);
    }
    return head;
}

void paintBrain(float& v, Point p, const HeadStyle& style)
{
    float inner = ellipsoidDistance(p, craniumCenter, {0.51f, 0.63f, 0.57f});
    if (inner > edge)
        return;
    paint(v, csf, inner, edge);
    float folds = style.brainDetail ? 0.035f * (fractalNoise(p, 9.0f, 101) - 0.5f) : 0.0f;
    float gray = inner + 0.025f + folds;
    paint(v, 0.45f + 0.05f * (fractalNoise(p, 20.0f, 102) - 0.5f), gray, edge);
    if (style.brainDetail) {
        float white = inner + 0.11f + 0.06f * (fractalNoise(p, 6.0f, 103) - 0.5f);
        paint(v, 0.38f, white, edge);
    }
    // The cleft between the hemispheres, open towards the top.
    paint(v, csf, std::max(std::fabs(p.x) - 0.004f, std::max(gray, 0.05f - p.z)), edge * 0.4f);
    // Cerebellum at the back of the skull base, finely ridged.
    float cerebellum = ellipsoidDistance(p, {0.0f, 0.4f, -0.2f}, {0.33f, 0.2f, 0.14f});
    paint(v, 0.42f + 0.06f * std::sin(p.z * 90.0f), std::max(cerebellum, inner + 0.02f), edge);
    // Ventricles: two lateral chambers with their back horns and the third.
    for (float side = -1.0f; side <= 1.0f; side += 2.0f) {
        float chamber = ellipsoidDistance(p, {side * 0.09f, 0.03f, 0.22f}, {0.05f, 0.25f, 0.075f});
        float horn = capsuleDistance(p, {side * 0.1f, 0.25f, 0.2f}, {side * 0.14f, 0.38f, 0.02f}, 0.04f, 0.02f);
        paint(v, csf, smoothUnion(chamber, horn, 0.04f), edge);
    }
    paint(v, csf, ellipsoidDistance(p, {0.0f, 0.05f, 0.06f}, {0.015f, 0.12f, 0.07f}), edge * 0.5f);
}

void paintFace(float& v, Point p, const HeadStyle& style)
{
    float boneValue = bone + style.boneBoost;
    for (float side = -1.0f; side <= 1.0f; side += 2.0f) {
        Point eye = {side * 0.22f, -0.55f, -0.02f};
        // Bony rim behind the eye, then the eyeball and its lens over it.
        float rim = std::max(shellDistance(length(p - eye) - 0.135f, 0.012f), eye.y - p.y);
        paint(v, boneValue - 0.08f, rim, edge);
        paint(v, 0.26f, length(p - eye) - 0.11f, edge);
        paint(v, 0.55f, ellipsoidDistance(p, {eye.x, -0.655f, eye.z}, {0.04f, 0.015f, 0.04f}), edge * 0.5f);
        // Cheekbone arch.
        paint(v, boneValue, capsuleDistance(p, {side * 0.32f, -0.45f, -0.14f}, {side * 0.52f, -0.05f, -0.1f}, 0.03f, 0.025f),
              edge);
        // Sinus beside the nose.
        paint(v, air, ellipsoidDistance(p, {side * 0.16f, -0.45f, -0.2f}, {0.08f, 0.1f, 0.08f}), edge);
        // Ascending branch of the jaw.
        paint(v, boneValue, capsuleDistance(p, {side * 0.37f, -0.22f, -0.56f}, {side * 0.42f, 0.02f, -0.16f}, 0.04f, 0.03f),
              edge);
    }
    paint(v, air, ellipsoidDistance(p, {0.0f, -0.56f, -0.18f}, {0.06f, 0.16f, 0.12f}), edge);
    // Airway down the throat.
    paint(v, air, capsuleDistance(p, {0.0f, -0.25f, -0.45f}, {0.0f, 0.02f, -1.4f}, 0.05f, 0.06f), edge);
    if (p.z < -0.3f && p.z > -0.75f && p.y < 0.1f) {
        // Lower jaw as a U of capsules, teeth along the upper and lower arches.
        Point previous = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i <= 8; ++i) {
            float angle = -1.45f + 2.9f * float(i) / 8.0f;
            Point next = {0.38f * std::sin(angle), -0.18f - 0.42f * std::cos(angle), -0.58f};
            if (i > 0)
                paint(v, boneValue, capsuleDistance(p, previous, next, 0.04f, 0.04f), edge);
            previous = next;
        }
        for (int i = 0; i < 14; ++i) {
            float angle = -1.2f + 2.4f * (float(i) + 0.5f) / 14.0f;
            for (float height = -0.5f; height >= -0.54f; height -= 0.04f) {
                Point tooth = {0.3f * std::sin(angle), -0.2f - 0.36f * std::cos(angle), height};
                paint(v, enamel, ellipsoidDistance(p, tooth, {0.026f, 0.026f, 0.022f}), edge * 0.6f);
            }
        }
    }
}

void paintSpine(float& v, Point p, const HeadStyle& style)
{
    if (p.z > -0.35f)
        return;
    paint(v, 0.34f, capsuleDistance(p, {0.0f, 0.3f, -0.35f}, {0.0f, 0.3f, -1.4f}, 0.045f, 0.045f), edge);
    // The nearest vertebra only: they repeat every 0.13 down the neck.
    float first = -0.6f;
    float spacing = 0.13f;
    float k = std::round((first - p.z) / spacing);
    if (k < 0.0f)
        k = 0.0f;
    float zc = first - k * spacing;
    float boneValue = bone - 0.08f + style.boneBoost;
    paint(v, boneValue, ellipsoidDistance(p, {0.0f, 0.17f, zc}, {0.12f, 0.1f, 0.045f}), edge);
    float arch = std::max(shellDistance(length(Point{p.x, p.y - 0.3f, 0.0f}) - 0.07f, 0.015f), std::fabs(p.z - zc) - 0.03f);
    paint(v, boneValue, std::max(arch, 0.22f - p.y), edge);
    paint(v, boneValue, capsuleDistance(p, {0.0f, 0.36f, zc}, {0.0f, 0.48f, zc - 0.04f}, 0.025f, 0.02f), edge);
}

float headDensity(Point p, const HeadStyle& style)
{
    float skin = skinDistance(p);
    if (skin > edge)
        return 0.0f;
    float v = 0.0f;
    paint(v, style.skin + 0.04f * (fractalNoise(p, 12.0f, 100) - 0.5f), skin, edge);
    // Skull: a shell of two bony tables with softer marrow between them.
    float skull = ellipsoidDistance(p, craniumCenter, {0.535f, 0.655f, 0.595f});
    paint(v, bone + style.boneBoost, shellDistance(skull, 0.025f), edge);
    paint(v, bone - 0.15f + style.boneBoost, shellDistance(skull, 0.008f), edge * 0.6f);
    paintBrain(v, p, style);
    paintFace(v, p, style);
    paintSpine(v, p, style);
    return v;
}

} // namespace

float ctHeadDensity(Point p)
{
    static const HeadStyle style = {0.3f, 0.0f, true};
    return headDensity(p, style);
}

float skewedHeadDensity(Point p)
{
    static const HeadStyle style = {0.2f, 0.06f, false};
    // Fit the head into the flatter grid, then shear: each slice is shifted
    // along y in proportion to its height.
    Point q = {p.x / 0.62f, 0.0f, p.z / 0.62f - 0.1f};
    q.y = p.y / 0.62f + 0.45f * q.z;
    return headDensity(q, style);
}
