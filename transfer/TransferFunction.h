#pragma once
// The transfer function: two independent lists of control points.
//  - I2CO points place a colour and an opacity on the normalised intensity axis.
//  - G2O points place an opacity factor on the gradient-magnitude axis.
// Each list is kept in strictly increasing order of position: an add or move
// to a position that another point of the list already holds exactly (float
// equality) is refused and changes nothing, and every change re-sorts, so a
// point's index may change with any add or move. A list never drops below one
// point: removing the last one is refused. Positions and opacities are not
// clamped here; the editor keeps them in [0, 1].
//
// Rendering never walks the lists: they are sampled into lookup tables of
// getTableSize() entries, entry k at position k / 1023 (see the create*Table
// operations), which the caller owns.

#include <memory>
#include <string>
#include <vector>

#include "transfer/Color.h"
#include "transfer/TableSize.h"

// The most points a tf file may give one list (far more than anyone places
// by hand in the editor).
const size_t transferFunctionPointLimit = 4096;

class TransferFunction {
public:
    class I2COControlPoint {
    public:
        I2COControlPoint() : color(0, 0, 0, 255), intensity(0.0f), opacity(0.0f) {}
        I2COControlPoint(float intensity, float opacity, Color color)
            : color(color), intensity(intensity), opacity(opacity) {}
        float getIntensity() const { return intensity; }
        float getOpacity() const { return opacity; }
        Color getColor() const { return color; }

    private:
        Color color;
        float intensity;
        float opacity;
    };

    class G2OControlPoint {
    public:
        G2OControlPoint() : gradient(0.0f), opacity(0.0f) {}
        G2OControlPoint(float gradient, float opacity) : gradient(gradient), opacity(opacity) {}
        float getGradient() const { return gradient; }
        float getOpacity() const { return opacity; }

    private:
        float gradient;
        float opacity;
    };

    static const int tableSize = transferTableSize;

    // Two points per list: (0, 0) black and (1, 1) white; (0, 0) and (1, 1).
    TransferFunction();

    void addI2COControlPoint(float intensity, float opacity, Color color);
    void addG2OControlPoint(float gradient, float opacity);
    void setI2COControlPoint(int index, float intensity, float opacity, Color color);
    void setG2OControlPoint(int index, float gradient, float opacity);
    void removeI2COControlPoint(int index);
    void removeG2OControlPoint(int index);

    unsigned getI2COControlPointCount() const { return unsigned(i2coControlPoints.size()); }
    unsigned getG2OControlPointCount() const { return unsigned(g2oControlPoints.size()); }
    I2COControlPoint getI2COControlPoint(int index) const { return i2coControlPoints[index]; }
    G2OControlPoint getG2OControlPoint(int index) const { return g2oControlPoints[index]; }

    void sortControlPoints();
    int getTableSize() const { return tableSize; }

    // 1024 opacities from the I2CO points.
    std::unique_ptr<float[]> createOpacityTable() const;
    // 1024 RGB triples (3072 floats, entry k at 3k) from the I2CO colours / 255.
    std::unique_ptr<float[]> createColorTable() const;
    // 1024 opacity factors from the G2O points.
    std::unique_ptr<float[]> createGradientOpacityTable() const;

    // Replaces both lists by the records of a tf file. A list that the file
    // gives no record for keeps the points it had. A file that cannot be
    // read (missing, not a regular file, too large) or that holds more than
    // transferFunctionPointLimit points in a list changes nothing: false,
    // with the reason in error when it is given.
    bool loadFromFile(const char* fileName, std::string* error = nullptr);
    // Writes fileText() and replaces the file atomically; false when it
    // cannot be written (the old file is then untouched).
    bool saveToFile(const char* fileName) const;
    // The tf file's content: the I2CO records, then the G2O records. A save
    // of several settings files writes it together with the others.
    std::string fileText() const;

private:
    std::vector<I2COControlPoint> i2coControlPoints;
    std::vector<G2OControlPoint> g2oControlPoints;
};
