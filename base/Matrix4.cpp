/*
 * Copies sixteen floats and transforms points by them with a perspective divide.
 */
#include "base/Matrix4.h"

Matrix4::Matrix4(const float* values)
{
    for (int i = 0; i < 16; ++i)
        elements[i] = values[i];
}

Vector3 Matrix4::operator*(const Vector3& v) const
{
    const float* e = elements;
    double x = v.getX(), y = v.getY(), z = v.getZ();
    // Cut to float before it divides the double sums; a bottom row of 0, 0, 0, 1 makes it 1.
    float w = float(x * e[3] + y * e[7] + z * e[11] + e[15]);
    float rx = float((x * e[0] + y * e[4] + z * e[8] + e[12]) / w);
    float ry = float((x * e[1] + y * e[5] + z * e[9] + e[13]) / w);
    float rz = float((x * e[2] + y * e[6] + z * e[10] + e[14]) / w);
    return Vector3(rx, ry, rz);
}
