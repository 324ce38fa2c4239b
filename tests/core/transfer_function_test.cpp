/*
 * Checks the two control point lists of a transfer function, one ordered by intensity and one by
 * gradient, and the clamping and dialog hook of Color. Both lists stay sorted with no position
 * used twice, so an edit can change a point's index, and an edit that would put two points on one
 * position is dropped whole. The tests read points back by index to see which of the two happened.
 */
#include <gtest/gtest.h>

#include <vector>

#include "transfer/Color.h"
#include "transfer/TransferFunction.h"

namespace {

std::vector<float> intensities(const TransferFunction& tf)
{
    std::vector<float> positions;
    for (unsigned k = 0; k < tf.getI2COControlPointCount(); ++k)
        positions.push_back(tf.getI2COControlPoint(int(k)).getIntensity());
    return positions;
}

// Differs from the black and white end points, so a colour applied by mistake shows up.
const Color red(255, 0, 0, 255);

} // namespace

TEST(TransferFunction, StartsWithTwoPointsPerList)
{
    TransferFunction tf;
    ASSERT_EQ(tf.getI2COControlPointCount(), 2u);
    ASSERT_EQ(tf.getG2OControlPointCount(), 2u);
    EXPECT_EQ(tf.getI2COControlPoint(0).getIntensity(), 0.0f);
    EXPECT_EQ(tf.getI2COControlPoint(0).getOpacity(), 0.0f);
    EXPECT_TRUE(tf.getI2COControlPoint(0).getColor() == Color(0, 0, 0, 255));
    EXPECT_EQ(tf.getI2COControlPoint(1).getIntensity(), 1.0f);
    EXPECT_EQ(tf.getI2COControlPoint(1).getOpacity(), 1.0f);
    EXPECT_TRUE(tf.getI2COControlPoint(1).getColor() == Color(255, 255, 255, 255));
    EXPECT_EQ(tf.getG2OControlPoint(0).getGradient(), 0.0f);
    EXPECT_EQ(tf.getG2OControlPoint(1).getGradient(), 1.0f);
    EXPECT_EQ(tf.getG2OControlPoint(1).getOpacity(), 1.0f);
    EXPECT_EQ(tf.getTableSize(), 1024);
}

TEST(TransferFunction, AddSortsAndRefusesDuplicatePositions)
{
    TransferFunction tf;
    tf.addI2COControlPoint(0.5f, 0.3f, red);
    EXPECT_EQ(intensities(tf), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_TRUE(tf.getI2COControlPoint(1).getColor() == red);

    // Position 0 is already taken, so the call is ignored and the black point keeps its opacity 0.
    tf.addI2COControlPoint(0.0f, 0.9f, red);
    EXPECT_EQ(tf.getI2COControlPointCount(), 3u);
    EXPECT_EQ(tf.getI2COControlPoint(0).getOpacity(), 0.0f);
    EXPECT_TRUE(tf.getI2COControlPoint(0).getColor() == Color(0, 0, 0, 255));

    tf.addG2OControlPoint(0.25f, 0.5f);
    // 1.0 is taken as well, so only 0.25 is added and the last point keeps opacity 1.
    tf.addG2OControlPoint(1.0f, 0.0f);
    ASSERT_EQ(tf.getG2OControlPointCount(), 3u);
    EXPECT_EQ(tf.getG2OControlPoint(1).getGradient(), 0.25f);
    EXPECT_EQ(tf.getG2OControlPoint(2).getOpacity(), 1.0f);
}

TEST(TransferFunction, SetMovesResortsAndRefusesAnotherPointsPosition)
{
    TransferFunction tf;
    tf.addI2COControlPoint(0.5f, 0.3f, red);

    // Onto point 2's position: nothing changes, not even opacity or colour.
    tf.setI2COControlPoint(0, 1.0f, 0.7f, red);
    EXPECT_EQ(intensities(tf), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(tf.getI2COControlPoint(0).getOpacity(), 0.0f);

    // Its own position with new values changes it in place.
    tf.setI2COControlPoint(0, 0.0f, 0.4f, red);
    EXPECT_EQ(tf.getI2COControlPoint(0).getOpacity(), 0.4f);
    EXPECT_TRUE(tf.getI2COControlPoint(0).getColor() == red);

    // Past its neighbour: the moved point becomes index 1.
    tf.setI2COControlPoint(0, 0.7f, 0.4f, red);
    EXPECT_EQ(intensities(tf), (std::vector<float>{0.5f, 0.7f, 1.0f}));
    EXPECT_EQ(tf.getI2COControlPoint(0).getOpacity(), 0.3f);
    EXPECT_EQ(tf.getI2COControlPoint(1).getOpacity(), 0.4f);

    // Indices outside the list change nothing.
    tf.setI2COControlPoint(3, 0.2f, 0.1f, red);
    tf.setI2COControlPoint(-1, 0.2f, 0.1f, red);
    EXPECT_EQ(intensities(tf), (std::vector<float>{0.5f, 0.7f, 1.0f}));

    // Point 0 already sits at gradient 0, so this move is refused. The next one succeeds: -0.5 is
    // stored without clamping to 0..1 and sorts the moved point to index 0, which pushes the old
    // first point to index 1.
    tf.setG2OControlPoint(1, 0.0f, 0.5f);
    EXPECT_EQ(tf.getG2OControlPoint(1).getGradient(), 1.0f);
    tf.setG2OControlPoint(1, -0.5f, 0.5f);
    EXPECT_EQ(tf.getG2OControlPoint(0).getGradient(), -0.5f);
    EXPECT_EQ(tf.getG2OControlPoint(1).getGradient(), 0.0f);
}

TEST(TransferFunction, RemoveKeepsTheLastPoint)
{
    TransferFunction tf;
    // Index 5 is outside the two points and removes nothing.
    tf.removeI2COControlPoint(5);
    EXPECT_EQ(tf.getI2COControlPointCount(), 2u);
    tf.removeI2COControlPoint(0);
    ASSERT_EQ(tf.getI2COControlPointCount(), 1u);
    EXPECT_EQ(tf.getI2COControlPoint(0).getIntensity(), 1.0f);
    // The last remaining point cannot be removed, so the list does not become empty.
    tf.removeI2COControlPoint(0);
    EXPECT_EQ(tf.getI2COControlPointCount(), 1u);

    tf.removeG2OControlPoint(1);
    tf.removeG2OControlPoint(0);
    ASSERT_EQ(tf.getG2OControlPointCount(), 1u);
    EXPECT_EQ(tf.getG2OControlPoint(0).getGradient(), 0.0f);
}

TEST(Color, ClampingConstructorAndDialog)
{
    Color clamped(300, -5, 128, 255);
    EXPECT_EQ(clamped.getRed(), 255);
    EXPECT_EQ(clamped.getGreen(), 0);
    EXPECT_EQ(clamped.getBlue(), 128);
    EXPECT_EQ(clamped.getAlpha(), 255);

    // The dialog hook is a global, so it is put back at the end for tests that run later.
    ColorDialogFunction saved = colorDialogFunction;
    Color color(10, 20, 30, 40);
    // With no hook set, chooseColor returns false and the colour stays as it was.
    colorDialogFunction = nullptr;
    EXPECT_FALSE(color.chooseColor());
    EXPECT_TRUE(color == Color(10, 20, 30, 40));

    // The hook sets only red, green and blue, so alpha stays 40.
    colorDialogFunction = [](Color& chosen) {
        chosen.setRed(1);
        chosen.setGreen(2);
        chosen.setBlue(3);
        return true;
    };
    EXPECT_TRUE(color.chooseColor());
    EXPECT_TRUE(color == Color(1, 2, 3, 40));
    colorDialogFunction = saved;
}
