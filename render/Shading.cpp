#include "render/Shading.h"

#include "base/Matrix4.h"

Vector3 computeLightDirection(const Vector3& lightVector, const float* lightRot)
{
    // The light lives in the volume's own frame: camRot plays no part, so
    // the light turns with the volume when the camera rotates it.
    Vector3 lightDir(lightVector.getX(), lightVector.getY(), lightVector.getZ());
    Matrix4 m(lightRot);
    lightDir = m * lightDir;
    lightDir.normalize();
    return lightDir;
}
