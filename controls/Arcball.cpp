// Arcball rotation after K. Shoemake, "ARCBALL: a user interface for
// specifying three-dimensional orientation using a mouse" (Graphics
// Interface 1992), with the rotation taken between the two ball points.

#include "controls/Arcball.h"

#include <algorithm>
#include <cmath>

// Point on the unit ball under a pixel; outside the disc it lies on the rim.
static void ballPoint(float x, float y, float radius, float* point)
{
    float px = x / radius;
    float py = -y / radius;
    float lengthSquared = px * px + py * py;
    if (lengthSquared > 1.0f) {
        float length = std::sqrt(lengthSquared);
        point[0] = px / length;
        point[1] = py / length;
        point[2] = 0.0f;
    } else {
        point[0] = px;
        point[1] = py;
        point[2] = std::sqrt(1.0f - lengthSquared);
    }
}

void arcballDrag(const float* matrix, float x0, float y0, float x1, float y1, float radius, float* result)
{
    float from[3];
    float to[3];
    ballPoint(x0, y0, radius, from);
    ballPoint(x1, y1, radius, to);
    float axis[3] = {from[1] * to[2] - from[2] * to[1], from[2] * to[0] - from[0] * to[2],
                     from[0] * to[1] - from[1] * to[0]};
    float axisLength = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    float source[16];
    std::copy(matrix, matrix + 16, source);
    if (axisLength < 1e-7f || radius <= 0.0f) {
        std::copy(source, source + 16, result);
        return;
    }
    float dot = std::max(-1.0f, std::min(1.0f, from[0] * to[0] + from[1] * to[1] + from[2] * to[2]));
    float angle = std::acos(dot);
    float x = axis[0] / axisLength, y = axis[1] / axisLength, z = axis[2] / axisLength;
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // Rotation about (x, y, z), column-major.
    float drag[16] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                      t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                      t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                      0,                 0,                 0,                 1};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += drag[k * 4 + row] * source[column * 4 + k];
            result[column * 4 + row] = sum;
        }
}
