#pragma once
// Three floats: the light vector, the light direction and the gradient
// vectors of the volume. A plain value class without resources.

class Vector3 {
public:
    Vector3(float x = 0.0f, float y = 0.0f, float z = 0.0f) : x(x), y(y), z(z) {}

    float getX() const { return x; }
    float getY() const { return y; }
    float getZ() const { return z; }
    void setX(float value) { x = value; }
    void setY(float value) { y = value; }
    void setZ(float value) { z = value; }

    // sqrt(x^2 + y^2 + z^2): squares and sum in double, the sum cut to float before the root.
    float magnitude() const;
    // A copy divided by its magnitude; a zero vector stays zero.
    Vector3 normalized() const;
    void normalize();
    Vector3& operator/=(const float& f);

private:
    float x;
    float y;
    float z;
};
