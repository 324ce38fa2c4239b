#include "volume/ScanAxes.h"

#include <cmath>

bool setScanAxes(ScanMeta& meta, const double directions[3][3])
{
    double unit[3][3];
    for (int axis = 0; axis < 3; ++axis) {
        const double* d = directions[axis];
        double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!std::isfinite(length) || !(length > 0.0))
            return false;
        for (int c = 0; c < 3; ++c)
            unit[axis][c] = d[c] / length;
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
