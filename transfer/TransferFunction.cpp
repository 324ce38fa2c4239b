/*
 * Edits the two point lists and samples them into lookup tables. An add or move first checks
 * through positionTaken that no other point holds the position, then stores the point and sorts;
 * this keeps positions strictly increasing, which sampleControlPoints needs because it divides by
 * the distance between neighbours. Removal stops at one point, since the sampler reads a first and
 * a last value. The create functions copy a list into plain arrays, so a table made earlier does
 * not follow later edits.
 */
#include "transfer/TransferFunction.h"

#include <utility>

#include "transfer/ControlPointTable.h"

namespace {

// Exchange sort: the lists hold a handful of points, and the strict
// comparison never swaps equal positions.
template <typename Point, typename Position>
void sortByPosition(std::vector<Point>& points, Position position)
{
    const size_t n = points.size();
    if (n < 2)
        return;
    // After pass i, slot i holds the smallest position still left: {0.9, 0.5, 1.0} becomes {0.5,
    // 0.9, 1.0} in the first pass.
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (position(points[i]) > position(points[j]))
                std::swap(points[i], points[j]);
}

// True when a point other than the one at skipIndex already holds position.
template <typename Point, typename Position>
bool positionTaken(const std::vector<Point>& points, float value, int skipIndex, Position position)
{
    // A skipIndex of -1 matches no k, so an add is checked against the whole list.
    for (size_t k = 0; k < points.size(); ++k)
        if (int(k) != skipIndex && position(points[k]) == value)
            return true;
    return false;
}

float intensityOf(const TransferFunction::I2COControlPoint& point) { return point.getIntensity(); }
float gradientOf(const TransferFunction::G2OControlPoint& point) { return point.getGradient(); }

} // namespace

TransferFunction::TransferFunction()
{
    i2coControlPoints.push_back(I2COControlPoint(0.0f, 0.0f, Color(0, 0, 0, 255)));
    i2coControlPoints.push_back(I2COControlPoint(1.0f, 1.0f, Color(255, 255, 255, 255)));
    g2oControlPoints.push_back(G2OControlPoint(0.0f, 0.0f));
    g2oControlPoints.push_back(G2OControlPoint(1.0f, 1.0f));
}

void TransferFunction::addI2COControlPoint(float intensity, float opacity, Color color)
{
    if (positionTaken(i2coControlPoints, intensity, -1, intensityOf))
        return;
    i2coControlPoints.push_back(I2COControlPoint(intensity, opacity, color));
    sortControlPoints();
}

void TransferFunction::addG2OControlPoint(float gradient, float opacity)
{
    if (positionTaken(g2oControlPoints, gradient, -1, gradientOf))
        return;
    g2oControlPoints.push_back(G2OControlPoint(gradient, opacity));
    sortControlPoints();
}

void TransferFunction::setI2COControlPoint(int index, float intensity, float opacity, Color color)
{
    // An index outside the list is ignored without a report, as is a taken position.
    if (index < 0 || index >= int(i2coControlPoints.size()))
        return;
    // Skipping the point's own index lets it keep its position while its opacity or colour
    // changes.
    if (positionTaken(i2coControlPoints, intensity, index, intensityOf))
        return;
    i2coControlPoints[size_t(index)] = I2COControlPoint(intensity, opacity, color);
    // Moving point 0 of {0, 0.5, 1} to 0.9 leaves it at index 1, so a caller must not go on using
    // the old index.
    sortControlPoints();
}

void TransferFunction::setG2OControlPoint(int index, float gradient, float opacity)
{
    if (index < 0 || index >= int(g2oControlPoints.size()))
        return;
    if (positionTaken(g2oControlPoints, gradient, index, gradientOf))
        return;
    g2oControlPoints[size_t(index)] = G2OControlPoint(gradient, opacity);
    sortControlPoints();
}

void TransferFunction::removeI2COControlPoint(int index)
{
    if (i2coControlPoints.size() <= 1 || index < 0 || index >= int(i2coControlPoints.size()))
        return;
    // Erasing keeps the order of the rest, so no sort is needed, but later points move down by one
    // index.
    i2coControlPoints.erase(i2coControlPoints.begin() + index);
}

void TransferFunction::removeG2OControlPoint(int index)
{
    if (g2oControlPoints.size() <= 1 || index < 0 || index >= int(g2oControlPoints.size()))
        return;
    g2oControlPoints.erase(g2oControlPoints.begin() + index);
}

void TransferFunction::sortControlPoints()
{
    // Both lists are sorted whichever one changed; a list already in order passes through without
    // a swap.
    sortByPosition(i2coControlPoints, intensityOf);
    sortByPosition(g2oControlPoints, gradientOf);
}

std::unique_ptr<float[]> TransferFunction::createOpacityTable() const
{
    std::vector<float> positions, values;
    for (const I2COControlPoint& point : i2coControlPoints) {
        positions.push_back(point.getIntensity());
        values.push_back(point.getOpacity());
    }
    std::unique_ptr<float[]> table(new float[tableSize]);
    // One value per point. With the two default points, entry 512 has x = 512 / 1023 and gets an
    // opacity of about 0.5005.
    sampleControlPoints(positions.data(), values.data(), int(positions.size()), 1, table.get(), tableSize);
    return table;
}

std::unique_ptr<float[]> TransferFunction::createColorTable() const
{
    std::vector<float> positions, values;
    for (const I2COControlPoint& point : i2coControlPoints) {
        Color color = point.getColor();
        positions.push_back(point.getIntensity());
        // Red, green and blue go in side by side because the sampler finds point k's components at
        // 3k; a byte of 51 becomes 0.2. Alpha is left out.
        values.push_back(float(color.getRed() / 255.0));
        values.push_back(float(color.getGreen() / 255.0));
        values.push_back(float(color.getBlue() / 255.0));
    }
    std::unique_ptr<float[]> table(new float[tableSize * 3]);
    sampleControlPoints(positions.data(), values.data(), int(positions.size()), 3, table.get(), tableSize);
    return table;
}

std::unique_ptr<float[]> TransferFunction::createGradientOpacityTable() const
{
    std::vector<float> positions, values;
    for (const G2OControlPoint& point : g2oControlPoints) {
        positions.push_back(point.getGradient());
        values.push_back(point.getOpacity());
    }
    std::unique_ptr<float[]> table(new float[tableSize]);
    sampleControlPoints(positions.data(), values.data(), int(positions.size()), 1, table.get(), tableSize);
    return table;
}
