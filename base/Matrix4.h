#pragma once
// Sixteen floats in OpenGL's column-major order (element at row r, column c
// sits at c * 4 + r), the layout of the rotation controls' live arrays.
// Transforms a Vector3 as the homogeneous point (x, y, z, 1).

#include "base/Vector3.h"

class Matrix4 {
public:
    explicit Matrix4(const float* values);

    // (v, 1) times the matrix, divided by the resulting w; sums in double.
    Vector3 operator*(const Vector3& v) const;

    const float* getValues() const { return elements; }

private:
    float elements[16];
};
