#include <gtest/gtest.h>

#include <cmath>

#include "render/Matrix4.h"
#include "render/Vector3.h"

TEST(Vector3, NormalizesAndKeepsZero)
{
    Vector3 light = Vector3(0, 3, 5).normalized();
    EXPECT_FLOAT_EQ(light.getY(), 3.0f / std::sqrt(34.0f));
    EXPECT_FLOAT_EQ(light.getZ(), 5.0f / std::sqrt(34.0f));
    Vector3 zero(0, 0, 0);
    zero.normalize();
    EXPECT_EQ(zero.getX(), 0.0f);
    EXPECT_EQ(zero.getY(), 0.0f);
    EXPECT_EQ(zero.getZ(), 0.0f);
    EXPECT_FLOAT_EQ(Vector3(3, 4, 0).magnitude(), 5.0f);
}
