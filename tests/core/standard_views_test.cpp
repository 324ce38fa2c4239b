// The standard views and the orientation marker: which volume direction ends
// up right, up and towards the viewer for each view, for a .dat, for scans
// stored in other axis orders, for an oblique scan and for a mirrored one.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/StandardViews.h"

namespace {

struct V {
    double x, y, z;
};

// camRot applied to a volume direction (column-major 4 x 4).
V turn(const float* m, V v)
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

// The screen direction of a patient direction (LPS) for a scan whose voxel
// axes are the rows of axes (assumed perpendicular unit vectors here).
V screenOf(const float* rotation, const double axes[3][3], V patient)
{
    V voxel = {axes[0][0] * patient.x + axes[0][1] * patient.y + axes[0][2] * patient.z,
               axes[1][0] * patient.x + axes[1][1] * patient.y + axes[1][2] * patient.z,
               axes[2][0] * patient.x + axes[2][1] * patient.y + axes[2][2] * patient.z};
    return turn(rotation, voxel);
}

void expectNear(V actual, V expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5) << what;
}

ScanMeta orientedScan(const double axes[3][3])
{
    ScanMeta meta;
    meta.oriented = true;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            meta.axes[i][k] = axes[i][k];
    return meta;
}

const V left = {1, 0, 0}, back = {0, 1, 0}, head = {0, 0, 1};
const V right = {-1, 0, 0}, front = {0, -1, 0}, feet = {0, 0, -1};

// For each view: the patient directions that must point right, up and
// towards the viewer on the screen.
struct ViewCase {
    StandardView view;
    V screenRight, screenUp, towardsViewer;
};
const ViewCase viewCases[] = {
    {StandardView::anterior, left, head, front},  {StandardView::posterior, right, head, back},
    {StandardView::left, back, head, left},       {StandardView::right, front, head, right},
    {StandardView::superior, right, front, head}, {StandardView::inferior, left, front, feet},
};

void checkViews(const double axes[3][3], const ScanMeta& meta)
{
    for (const ViewCase& c : viewCases) {
        const std::string name = standardViewName(c.view);
        float rotation[16];
        standardViewRotation(c.view, meta, rotation);
        expectNear(screenOf(rotation, axes, c.screenRight), {1, 0, 0}, name + ": right");
        expectNear(screenOf(rotation, axes, c.screenUp), {0, 1, 0}, name + ": up");
        expectNear(screenOf(rotation, axes, c.towardsViewer), {0, 0, 1}, name + ": towards the viewer");
        for (int i : {3, 7, 11, 12, 13, 14})
            EXPECT_EQ(rotation[i], 0.0f) << name;
        EXPECT_EQ(rotation[15], 1.0f) << name;
    }
}

} // namespace

// A .dat is read as x left, y back, z head: the generated heads face -y.
TEST(StandardViews, DatUsesVolumeAxesAsLeftBackHead)
{
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    checkViews(identity, ScanMeta());
    // Anterior of a .dat: volume +z up, -y towards the viewer.
    float rotation[16];
    standardViewRotation(StandardView::anterior, ScanMeta(), rotation);
    expectNear(turn(rotation, {0, 0, 1}), {0, 1, 0}, "z up");
    expectNear(turn(rotation, {0, -1, 0}), {0, 0, 1}, "-y towards the viewer");
}

// Scans stored in other axis orders (each a right-handed set, as a scanner
// writes them): a sagittal stack (voxel x runs towards the back, y towards
// the feet, slices from the left to the right) and a coronal one (x towards
// the patient's right, y towards the feet, slices from the back to the front).
TEST(StandardViews, OrientedScansFollowThePatient)
{
    const double sagittal[3][3] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};
    checkViews(sagittal, orientedScan(sagittal));
    const double coronal[3][3] = {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}};
    checkViews(coronal, orientedScan(coronal));
    // An axial stack tilted 30 degrees about the left-right axis (a gantry tilt).
    const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
    const double tilted[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    checkViews(tilted, orientedScan(tilted));
}

// A left-handed axis set cannot be shown unmirrored by a rotation: the line
// of sight and "up" stay right, and the result is still a rotation.
TEST(StandardViews, MirroredScanKeepsSightAndUp)
{
    const double mirrored[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float rotation[16];
    standardViewRotation(StandardView::anterior, orientedScan(mirrored), rotation);
    expectNear(screenOf(rotation, mirrored, head), {0, 1, 0}, "up");
    expectNear(screenOf(rotation, mirrored, front), {0, 0, 1}, "towards the viewer");
    const V x = turn(rotation, {1, 0, 0}), y = turn(rotation, {0, 1, 0}), z = turn(rotation, {0, 0, 1});
    const double determinant = x.x * (y.y * z.z - y.z * z.y) - x.y * (y.x * z.z - y.z * z.x) + x.z * (y.x * z.y - y.y * z.x);
    EXPECT_NEAR(determinant, 1.0, 1e-6);
}

TEST(StandardViews, NamesIgnoringCase)
{
    const struct {
        const char* text;
        bool found;
        StandardView view;
    } cases[] = {
        {"anterior", true, StandardView::anterior}, {"POSTERIOR", true, StandardView::posterior},
        {"Left", true, StandardView::left},         {"right", true, StandardView::right},
        {"superior", true, StandardView::superior}, {"inFerior", true, StandardView::inferior},
        {"front", false, StandardView::anterior},   {"", false, StandardView::anterior},
        {"left ", false, StandardView::anterior},
    };
    for (const auto& c : cases) {
        StandardView view = StandardView::anterior;
        EXPECT_EQ(findStandardView(c.text, view), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(view, c.view) << c.text;
        }
    }
}

// The marker's letters: for the anterior view of a sagittal stack, L on the
// right, R on the left, S up, I down, A towards the viewer at the centre.
TEST(StandardViews, MarkerLettersFollowTheRotation)
{
    const double sagittal[3][3] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};
    const ScanMeta meta = orientedScan(sagittal);
    float rotation[16];
    standardViewRotation(StandardView::anterior, meta, rotation);
    const struct {
        char letter;
        float x, y;
        bool towards;
    } expected[] = {{'L', 1, 0, false}, {'R', -1, 0, false}, {'P', 0, 0, false},
                    {'A', 0, 0, true},  {'S', 0, 1, false},  {'I', 0, -1, false}};
    const std::vector<MarkerLetter> letters = orientationMarkerLetters(rotation, meta);
    ASSERT_EQ(letters.size(), 6u);
    for (const auto& e : expected) {
        bool seen = false;
        for (const MarkerLetter& letter : letters) {
            if (letter.letter != e.letter)
                continue;
            seen = true;
            EXPECT_NEAR(letter.x, e.x, 1e-5) << e.letter;
            EXPECT_NEAR(letter.y, e.y, 1e-5) << e.letter;
            if (e.x == 0 && e.y == 0) {
                EXPECT_EQ(letter.towardsViewer, e.towards) << e.letter;
            }
        }
        EXPECT_TRUE(seen) << e.letter;
    }
}
