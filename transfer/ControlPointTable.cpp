#include "transfer/ControlPointTable.h"

namespace {

// Entries lie in [0, 1] whatever the points hold: a scan lagging behind
// close points extrapolates, and a tf file may carry any opacity. NaN
// becomes 0.
float clampToUnit(float v)
{
    const float c = v > 0.0f ? v : 0.0f;
    return c < 1.0f ? c : 1.0f;
}

} // namespace

void sampleControlPoints(const float* positions, const float* values, int pointCount, int components,
                         float* table, int tableSize)
{
    const int last = pointCount - 1;
    int next = 0;    // the next point not yet passed
    int passed = -1; // the last point passed
    const double step = tableSize > 1 ? double(tableSize - 1) : 1.0;
    for (int j = 0; j < tableSize; ++j) {
        const float x = float(double(j) / step);
        if (next < pointCount && positions[next] <= x) {
            ++next;
            ++passed;
        }
        float* entry = table + j * components;
        if (next >= pointCount) {
            for (int c = 0; c < components; ++c)
                entry[c] = clampToUnit(values[last * components + c]);
        } else if (next == 0) {
            for (int c = 0; c < components; ++c)
                entry[c] = clampToUnit(values[c]);
        } else {
            const float span = positions[next] - positions[passed];
            const float fromPassed = x - positions[passed];
            const float toNext = positions[next] - x;
            for (int c = 0; c < components; ++c)
                entry[c] = clampToUnit(fromPassed * values[next * components + c] / span +
                                       toNext * values[passed * components + c] / span);
        }
    }
}
