/*
 * Computes directions and rotations for lighting in double precision, narrowing to float on
 * output. The light is first placed by its own rotation; when it follows the camera, the inverse
 * of the camera matrix's linear part then carries it on, and the eye direction takes that same
 * path. A separate routine builds the rotation that turns one direction onto another. Matrices are
 * 16 floats, column-major, and no state is kept between calls.
 */
#include "render/LightDirection.h"

#include <algorithm>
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
            // The cyclic indices carry the cofactor's sign, so no (-1)^(r+c) factor is needed: r =
            // 0, c = 1 gives m[2][1] * m[0][2] - m[2][2] * m[0][1], already negated.
            const int c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            adjugate[r][c] = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
        }
    const double det = m[0][0] * adjugate[0][0] + m[0][1] * adjugate[1][0] + m[0][2] * adjugate[2][0];
    // A singular or non-finite matrix has no usable inverse; the light then stays as placed,
    // without the normalize below.
    if (det == 0.0 || !std::isfinite(det))
        return placed;

    const double v[3] = {placed.getX(), placed.getY(), placed.getZ()};
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = (adjugate[r][0] * v[0] + adjugate[r][1] * v[1] + adjugate[r][2] * v[2]) / det;
    Vector3 direction = Vector3(float(out[0]), float(out[1]), float(out[2]));
    // The inverse changes lengths when camRot scales, so unit length is restored here.
    direction.normalize();
    return direction;
}

// Unit length by construction, about (-0.664, 0.342, 0.664).
Vector3 presetKeyLightVector()
{
    const double pi = 3.14159265358979323846;
    const double side = 45.0 * pi / 180.0, up = 20.0 * pi / 180.0;
    return Vector3(float(-std::sin(side) * std::cos(up)), float(std::sin(up)), float(std::cos(side) * std::cos(up)));
}

void rotationTurning(const Vector3& from, const Vector3& to, float* rotation)
{
    // Identity first: the early returns leave it as the result, and the final loop overwrites only
    // the 3 x 3 part.
    for (int i = 0; i < 16; ++i)
        rotation[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    const double a[3] = {from.getX(), from.getY(), from.getZ()};
    const double b[3] = {to.getX(), to.getY(), to.getZ()};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    // Written negated so that a NaN length also returns, as a zero one does.
    if (!(la > 0.0) || !(lb > 0.0))
        return;
    const double u[3] = {a[0] / la, a[1] / la, a[2] / la};
    const double v[3] = {b[0] / lb, b[1] / lb, b[2] / lb};
    double axis[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double cosine = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    double sine = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (sine < 1e-12) {
        if (cosine > 0.0)
            return;
        // Opposite: any axis normal to u, from the axis u is least along.
        const int least = std::fabs(u[0]) <= std::fabs(u[1]) && std::fabs(u[0]) <= std::fabs(u[2]) ? 0
                          : std::fabs(u[1]) <= std::fabs(u[2])                                     ? 1
                                                                                                   : 2;
        double e[3] = {0.0, 0.0, 0.0};
        e[least] = 1.0;
        axis[0] = u[1] * e[2] - u[2] * e[1];
        axis[1] = u[2] * e[0] - u[0] * e[2];
        axis[2] = u[0] * e[1] - u[1] * e[0];
        // From here sine is only the new axis's length, for normalizing k; the angle's sine is
        // taken from cosine below.
        sine = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    }
    const double k[3] = {axis[0] / sine, axis[1] / sine, axis[2] / sine};
    // max keeps rounding in cosine from giving a negative root. For opposite inputs c = -1, sn =
    // 0, t = 2, a half turn: (0, 0, 1) to (0, 0, -1) gets k = (0, 1, 0) and diagonal -1, 1, -1.
    const double sn = std::sqrt(std::max(0.0, 1.0 - cosine * cosine)), c = cosine, t = 1.0 - c;
    // Rodrigues: R = c I + sn [k]x + t k k^T, element (row r, column col) at col * 4 + r.
    const double cross[3][3] = {{0.0, -k[2], k[1]}, {k[2], 0.0, -k[0]}, {-k[1], k[0], 0.0}};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            rotation[col * 4 + r] = float((r == col ? c : 0.0) + sn * cross[r][col] + t * k[r] * k[col]);
}

Vector3 eyeDirection(const float* camRot)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return volumeLightDirection(Vector3(0.0f, 0.0f, 1.0f), identity, camRot, true);
}
