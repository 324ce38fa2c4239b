// The transfer function's tf file: "I2CO;intensity;opacity;r;g;b;a" and
// "G2O;gradient;opacity" records, one a line, intensity points first.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "settings/SettingsFormat.h"
#include "transfer/TransferFunction.h"

namespace {

// A colour byte is read as a float, truncated toward zero, and keeps the low
// eight bits of that integer (300 gives 44, -1 gives 255).
unsigned char colorByte(float value)
{
    double wrapped = std::fmod(std::trunc(double(value)), 256.0);
    if (wrapped < 0.0)
        wrapped += 256.0;
    return static_cast<unsigned char>(wrapped);
}

// Fills values with count numbers from fields 1 to count; false when a field
// is not a finite number, so the record is skipped as a whole.
bool readValues(const std::vector<std::string>& fields, size_t count, std::vector<float>& values)
{
    if (fields.size() < count + 1)
        return false;
    values.assign(count, 0.0f);
    for (size_t k = 0; k < count; ++k)
        if (!readSettingsNumber(fields[k + 1], values[k]))
            return false;
    return true;
}

// The list that adding the records one by one gives (a record whose
// position an earlier one holds exactly is dropped; the list stays sorted),
// reached in n log n instead of a sort per record: a stable sort keeps
// equal positions in file order, so the first of each survives.
template <typename Point, typename Position>
void sortKeepingFirstOfEachPosition(std::vector<Point>& points, Position position)
{
    std::stable_sort(points.begin(), points.end(),
                     [&](const Point& a, const Point& b) { return position(a) < position(b); });
    auto samePosition = [&](const Point& a, const Point& b) { return position(a) == position(b); };
    points.erase(std::unique(points.begin(), points.end(), samePosition), points.end());
}

} // namespace

std::string TransferFunction::fileText() const
{
    std::string content;
    for (const I2COControlPoint& point : i2coControlPoints) {
        Color color = point.getColor();
        content += "I2CO;" + formatSettingsNumber(point.getIntensity()) + ";" +
                   formatSettingsNumber(point.getOpacity()) + ";" + std::to_string(color.getRed()) + ";" +
                   std::to_string(color.getGreen()) + ";" + std::to_string(color.getBlue()) + ";" +
                   std::to_string(color.getAlpha()) + "\n";
    }
    for (const G2OControlPoint& point : g2oControlPoints)
        content += "G2O;" + formatSettingsNumber(point.getGradient()) + ";" +
                   formatSettingsNumber(point.getOpacity()) + "\n";
    return content;
}

bool TransferFunction::saveToFile(const char* fileName) const
{
    return writeFileAtomically(fileName, fileText());
}

bool TransferFunction::loadFromFile(const char* fileName, std::string* error)
{
    std::string text, problem;
    if (!readSettingsText(fileName, text, problem)) {
        if (error != nullptr)
            *error = problem;
        return false;
    }

    // The table builders need at least one point a list, so a list the file
    // gives no record for keeps the points it had.
    std::vector<I2COControlPoint> previousI2CO;
    std::vector<G2OControlPoint> previousG2O;
    previousI2CO.swap(i2coControlPoints);
    previousG2O.swap(g2oControlPoints);

    std::vector<std::string> fields;
    std::vector<float> values;
    for (const std::string& line : settingsLines(text)) {
        fields.clear();
        tokenize(line, fields, ";");
        if (fields.empty())
            continue;
        if (fields[0] == "G2O" && readValues(fields, 2, values)) {
            g2oControlPoints.push_back(G2OControlPoint(values[0], values[1]));
        } else if (fields[0] == "I2CO" && readValues(fields, 6, values)) {
            Color color(colorByte(values[2]), colorByte(values[3]), colorByte(values[4]), colorByte(values[5]));
            i2coControlPoints.push_back(I2COControlPoint(values[0], values[1], color));
        }
        if (i2coControlPoints.size() > transferFunctionPointLimit || g2oControlPoints.size() > transferFunctionPointLimit) {
            // More points than anyone places by hand, and each costs time in
            // every table build and editor frame: the file is refused whole.
            i2coControlPoints.swap(previousI2CO);
            g2oControlPoints.swap(previousG2O);
            if (error != nullptr)
                *error = std::string(fileName) + ": more than " + std::to_string(transferFunctionPointLimit) +
                         " points in one list; not loaded";
            return false;
        }
    }
    sortKeepingFirstOfEachPosition(i2coControlPoints,
                                   [](const I2COControlPoint& point) { return point.getIntensity(); });
    sortKeepingFirstOfEachPosition(g2oControlPoints, [](const G2OControlPoint& point) { return point.getGradient(); });

    if (i2coControlPoints.empty())
        i2coControlPoints.swap(previousI2CO);
    if (g2oControlPoints.empty())
        g2oControlPoints.swap(previousG2O);
    return true;
}
