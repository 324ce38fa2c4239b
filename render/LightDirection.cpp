#include "render/LightDirection.h"

#include <cmath>

#include "render/Shading.h"

Vector3 volumeLightDirection(const Vector3& lightVector, const float* lightRot, const float* camRot,
                             bool followsCamera)
{
    const Vector3 placed = computeLightDirection(lightVector, lightRot);
    if (!followsCamera)
        return placed;

    // Inverse of the 3 x 3 linear part of camRot (column-major, element at
    // row r, column c is camRot[c * 4 + r]) by its adjugate.
    double m[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = camRot[c * 4 + r];
    double adjugate[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cofactor of element (c, r), which is adjugate element (r, c).
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3;
            const int c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            adjugate[r][c] = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
        }
    const double det = m[0][0] * adjugate[0][0] + m[0][1] * adjugate[1][0] + m[0][2] * adjugate[2][0];
    if (det == 0.0 || !std::isfinite(det))
        return placed;

    const double v[3] = {placed.getX(), placed.getY(), placed.getZ()};
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = (adjugate[r][0] * v[0] + adjugate[r][1] * v[1] + adjugate[r][2] * v[2]) / det;
    Vector3 direction = Vector3(float(out[0]), float(out[1]), float(out[2]));
    direction.normalize();
    return direction;
}
