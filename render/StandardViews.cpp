#include "render/StandardViews.h"

#include <cctype>
#include <cmath>

namespace {

struct Vec {
    double x, y, z;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec normalized(Vec a)
{
    const double length = std::sqrt(dot(a, a));
    return length > 0.0 ? (1.0 / length) * a : a;
}

// Columns: the LPS direction of each voxel axis.
struct Axes {
    Vec column[3];
};

// The convention for a volume without an orientation: x left, y back, z head.
Axes axesOf(const ScanMeta& meta)
{
    Axes axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    if (!meta.oriented)
        return axes;
    Axes scan;
    for (int i = 0; i < 3; ++i)
        scan.column[i] = {meta.axes[i][0], meta.axes[i][1], meta.axes[i][2]};
    // A degenerate set (two axes along one line) says nothing usable.
    const double volume = dot(scan.column[0], cross(scan.column[1], scan.column[2]));
    if (!std::isfinite(volume) || std::fabs(volume) < 1e-6)
        return axes;
    return scan;
}

// The voxel-space direction of an LPS direction: the axes' inverse applied
// (for the unit, perpendicular axes of a scan simply their transpose).
Vec toVoxel(const Axes& axes, Vec patient)
{
    const Vec& a = axes.column[0];
    const Vec& b = axes.column[1];
    const Vec& c = axes.column[2];
    const double det = dot(a, cross(b, c));
    // Rows of the inverse are the cross products of the other two columns.
    return {dot(cross(b, c), patient) / det, dot(cross(c, a), patient) / det, dot(cross(a, b), patient) / det};
}

const Vec patientLeft = {1, 0, 0};
const Vec patientBack = {0, 1, 0};
const Vec patientHead = {0, 0, 1};

// Screen "up" and "towards the viewer" of a view, in LPS.
void viewFrame(StandardView view, Vec& up, Vec& towards)
{
    const Vec front = -1.0 * patientBack;
    switch (view) {
    case StandardView::anterior: up = patientHead; towards = front; break;
    case StandardView::posterior: up = patientHead; towards = patientBack; break;
    case StandardView::left: up = patientHead; towards = patientLeft; break;
    case StandardView::right: up = patientHead; towards = -1.0 * patientLeft; break;
    case StandardView::superior: up = front; towards = patientHead; break;
    case StandardView::inferior: up = front; towards = -1.0 * patientHead; break;
    }
}

} // namespace

const char* standardViewName(StandardView view)
{
    static const char* const names[standardViewCount] = {"Anterior", "Posterior", "Left",
                                                         "Right",    "Superior",  "Inferior"};
    return names[int(view)];
}

bool findStandardView(const std::string& text, StandardView& view)
{
    for (int i = 0; i < standardViewCount; ++i) {
        const std::string name = standardViewName(StandardView(i));
        if (name.size() != text.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(name[k])) == std::tolower(static_cast<unsigned char>(text[k]));
        if (same) {
            view = StandardView(i);
            return true;
        }
    }
    return false;
}

void standardViewRotation(StandardView view, const ScanMeta& meta, float camRot[16])
{
    const Axes axes = axesOf(meta);
    Vec up, towards;
    viewFrame(view, up, towards);
    // The screen's axes in voxel space, made perpendicular with the line of
    // sight kept exact and "up" as close as it can be; right = up x towards
    // keeps the matrix a rotation.
    const Vec z = normalized(toVoxel(axes, towards));
    const Vec upVoxel = toVoxel(axes, up);
    const Vec y = normalized(upVoxel - dot(upVoxel, z) * z);
    const Vec x = cross(y, z);
    const Vec rows[3] = {x, y, z};
    for (int i = 0; i < 16; ++i)
        camRot[i] = 0.0f;
    camRot[15] = 1.0f;
    for (int row = 0; row < 3; ++row) {
        camRot[0 * 4 + row] = float(rows[row].x);
        camRot[1 * 4 + row] = float(rows[row].y);
        camRot[2 * 4 + row] = float(rows[row].z);
    }
}

std::vector<MarkerLetter> orientationMarkerLetters(const float camRot[16], const ScanMeta& meta)
{
    const Axes axes = axesOf(meta);
    const struct {
        char letter;
        Vec direction;
    } directions[6] = {{'L', {1, 0, 0}}, {'R', {-1, 0, 0}}, {'P', {0, 1, 0}},
                       {'A', {0, -1, 0}}, {'S', {0, 0, 1}}, {'I', {0, 0, -1}}};
    std::vector<MarkerLetter> letters;
    for (const auto& entry : directions) {
        const Vec v = normalized(toVoxel(axes, entry.direction));
        const double screen[3] = {
            camRot[0] * v.x + camRot[4] * v.y + camRot[8] * v.z,
            camRot[1] * v.x + camRot[5] * v.y + camRot[9] * v.z,
            camRot[2] * v.x + camRot[6] * v.y + camRot[10] * v.z,
        };
        letters.push_back({entry.letter, float(screen[0]), float(screen[1]), float(screen[2]), screen[2] > 0.0});
    }
    return letters;
}
