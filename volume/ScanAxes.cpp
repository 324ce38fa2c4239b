#include "volume/ScanAxes.h"

#include <cmath>

bool setScanAxes(ScanMeta& meta, const double directions[3][3])
{
    double unit[3][3];
    for (int axis = 0; axis < 3; ++axis) {
        // Scaled by the largest component first: the squares of tiny
        // components (1e-160) fall below the smallest double and would
        // give a length that is not the vector's.
        const double* d = directions[axis];
        const double largest = std::fmax(std::fabs(d[0]), std::fmax(std::fabs(d[1]), std::fabs(d[2])));
        if (!std::isfinite(largest) || !(largest > 0.0))
            return false;
        const double scaled[3] = {d[0] / largest, d[1] / largest, d[2] / largest};
        double length = std::sqrt(scaled[0] * scaled[0] + scaled[1] * scaled[1] + scaled[2] * scaled[2]);
        for (int c = 0; c < 3; ++c)
            unit[axis][c] = scaled[c] / length;
    }
    // The volume of the three unit vectors: 1 for perpendicular axes, 0 for
    // axes in one plane. Tilted-gantry scans shear a little; 0.1 is far past
    // any real tilt (about 84 degrees).
    double spanned = unit[0][0] * (unit[1][1] * unit[2][2] - unit[1][2] * unit[2][1])
        - unit[0][1] * (unit[1][0] * unit[2][2] - unit[1][2] * unit[2][0])
        + unit[0][2] * (unit[1][0] * unit[2][1] - unit[1][1] * unit[2][0]);
    if (!(std::fabs(spanned) > 0.1))
        return false;
    for (int axis = 0; axis < 3; ++axis)
        for (int c = 0; c < 3; ++c)
            meta.axes[axis][c] = unit[axis][c];
    meta.oriented = true;
    return true;
}
