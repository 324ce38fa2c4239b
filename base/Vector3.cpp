/*
 * Measures and scales vectors; normalize() relies on normalized(), which combines magnitude() and
 * operator/=.
 */
#include "base/Vector3.h"

#include <cmath>

float Vector3::magnitude() const
{
    double sum = double(x) * double(x) + double(y) * double(y) + double(z) * double(z);
    return std::sqrt(float(sum));
}

Vector3 Vector3::normalized() const
{
    Vector3 vecNew(*this);
    float fMagnitude = magnitude();
    // Length 0 would divide to NaN; (1e-30, 0, 0) also stays unchanged, its square being 0 in
    // float.
    if (fMagnitude > 0.0f)
        vecNew /= fMagnitude;
    return vecNew;
}

void Vector3::normalize()
{
    *this = normalized();
}

Vector3& Vector3::operator/=(const float& f)
{
    setX(x / f);
    setY(y / f);
    setZ(z / f);
    return *this;
}
