/*
 * Turns mouse drags and wheel steps into rotations, translations and zoom factors, without any
 * state of its own. For a turn, trackballRotation makes the matrix of one drag step and applyTurn
 * multiplies it onto the rotation so far. Panning and zooming are independent of that and of each
 * other.
 */
#include "render/Navigation.h"

#include "render/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

const float trackballRadius = 0.8f;

// The window point on the ball (or the sheet outside it), in [-1, 1] units
// of the half window, y up.
void lift(float x, float y, int width, int height, double p[3])
{
    const double half = 0.5 * std::min(width, height);
    p[0] = (x - 0.5 * width) / half;
    p[1] = (0.5 * height - y) / half;
    const double d2 = p[0] * p[0] + p[1] * p[1];
    const double r2 = double(trackballRadius) * trackballRadius;
    // Ball and sheet meet where d2 is half of r2: with radius 0.8 both give a height of about
    // 0.566 there, so a drag across the seam does not jump. The switch also keeps the root's
    // argument positive and the divisor away from zero.
    p[2] = d2 <= r2 * 0.5 ? std::sqrt(r2 - d2) : r2 * 0.5 / std::sqrt(d2);
}

void identity(float* m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

} // namespace

void trackballRotation(float x0, float y0, float x1, float y1, int width, int height, float* rotation)
{
    // Set first so that both early returns leave a valid matrix; the fourth row and column are not
    // written again below.
    identity(rotation);
    if (width < 1 || height < 1)
        return;
    double a[3], b[3];
    lift(x0, y0, width, height, a);
    lift(x1, y1, width, height, b);
    double axis[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double sine = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // Equal or parallel points, as after a click without movement, have no usable axis and leave
    // the identity.
    if (!(sine > 1e-12))
        return;
    for (double& v : axis)
        v /= sine;
    // The lifted points are not unit vectors, but sine and cosine carry the same factor, the
    // product of their lengths, which atan2 cancels.
    const double angle = std::atan2(sine, cosine);
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    // Column-major: element (row, column) at column * 4 + row.
    rotation[0] = float(t * x * x + c);
    rotation[1] = float(t * x * y + s * z);
    rotation[2] = float(t * x * z - s * y);
    rotation[4] = float(t * x * y - s * z);
    rotation[5] = float(t * y * y + c);
    rotation[6] = float(t * y * z + s * x);
    rotation[8] = float(t * x * z + s * y);
    rotation[9] = float(t * y * z - s * x);
    rotation[10] = float(t * z * z + c);
}

void applyTurn(const float* turn, const float* rotation, float* out)
{
    // The product is completed here before out is written, which is what allows out to be the same
    // array as rotation.
    double product[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += double(turn[k * 4 + row]) * double(rotation[column * 4 + k]);
            product[column * 4 + row] = sum;
        }
    // Gram-Schmidt on the three columns of the upper 3 x 3.
    double* c0 = product;
    double* c1 = product + 4;
    double* c2 = product + 8;
    auto normalise = [](double* v) {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length > 0.0)
            for (int i = 0; i < 3; ++i)
                v[i] /= length;
    };
    normalise(c0);
    // Removes from the second column its part along the first; the first keeps its direction.
    const double d01 = c0[0] * c1[0] + c0[1] * c1[1] + c0[2] * c1[2];
    for (int i = 0; i < 3; ++i)
        c1[i] -= d01 * c0[i];
    normalise(c1);
    // The third column: the cross product keeps the handedness.
    c2[0] = c0[1] * c1[2] - c0[2] * c1[1];
    c2[1] = c0[2] * c1[0] - c0[0] * c1[2];
    c2[2] = c0[0] * c1[1] - c0[1] * c1[0];
    for (int i = 0; i < 16; ++i)
        out[i] = float(product[i]);
}

void panTranslation(float dx, float dy, int height, double fieldOfViewDegrees, float& translateX, float& translateY)
{
    const double pi = 3.14159265358979323846;
    // Twice the distance times the tangent of half the angle is the visible height at the centre
    // plane: at 90 degrees, distance 5 and 500 pixels that is 10 units, or 0.02 per pixel.
    const double eyeDistance = cameraEyeDistance;
    const double unitsPerPixel =
        height > 0 ? 2.0 * eyeDistance * std::tan(fieldOfViewDegrees * pi / 360.0) / double(height) : 0.0;
    translateX = float(dx * unitsPerPixel);
    translateY = float(-dy * unitsPerPixel);
}

float wheelZoom(float zoom, int notches)
{
    // A power makes steps reversible: two notches give a factor of 1.21, and two back undo it up
    // to rounding.
    return float(double(zoom) * std::pow(1.1, double(notches)));
}
