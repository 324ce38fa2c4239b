/*
 * Checks vector normalisation and the product of a 4x4 matrix with a 3D point. The matrices are
 * column-major, the point is taken with w = 1, and the result is divided by the w that comes out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/Matrix4.h"
#include "base/Vector3.h"

TEST(Vector3, NormalizesAndKeepsZero)
{
    Vector3 light = Vector3(0, 3, 5).normalized();
    EXPECT_FLOAT_EQ(light.getY(), 3.0f / std::sqrt(34.0f));
    EXPECT_FLOAT_EQ(light.getZ(), 5.0f / std::sqrt(34.0f));
    // A vector of length 0 has no direction to scale to, so normalize must leave it as it is.
    Vector3 zero(0, 0, 0);
    zero.normalize();
    EXPECT_EQ(zero.getX(), 0.0f);
    EXPECT_EQ(zero.getY(), 0.0f);
    EXPECT_EQ(zero.getZ(), 0.0f);
    EXPECT_FLOAT_EQ(Vector3(3, 4, 0).magnitude(), 5.0f);
}

namespace {

void expectVector(const Vector3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.getX(), x);
    EXPECT_FLOAT_EQ(v.getY(), y);
    EXPECT_FLOAT_EQ(v.getZ(), z);
}

} // namespace

TEST(Matrix4, IdentityScaleAndTranslation)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectVector(Matrix4(identity) * Vector3(0.5f, -2.0f, 3.0f), 0.5f, -2.0f, 3.0f);

    float halving[16];
    std::copy(identity, identity + 16, halving);
    // The last element makes w = 2, so (2, -4, 6) becomes (1, -2, 3).
    halving[15] = 2.0f;
    expectVector(Matrix4(halving) * Vector3(2.0f, -4.0f, 6.0f), 1.0f, -2.0f, 3.0f);

    float moving[16];
    std::copy(identity, identity + 16, moving);
    // Elements 12 to 14 form the fourth column, which is added to the point.
    moving[12] = 1.0f;
    moving[13] = 2.0f;
    moving[14] = 3.0f;
    expectVector(Matrix4(moving) * Vector3(0.0f, 0.0f, 0.0f), 1.0f, 2.0f, 3.0f);

    // Column-major: a quarter turn about z sends x to y.
    const float turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectVector(Matrix4(turn) * Vector3(1.0f, 0.0f, 0.0f), 0.0f, 1.0f, 0.0f);
}
