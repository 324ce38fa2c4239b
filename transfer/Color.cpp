#include "transfer/Color.h"

ColorDialogFunction colorDialogFunction = nullptr;

namespace {

unsigned char clampToByte(int component)
{
    if (component < 0)
        return 0;
    if (component > 255)
        return 255;
    return static_cast<unsigned char>(component);
}

} // namespace

Color::Color(int red, int green, int blue, int alpha)
    : r(clampToByte(red)), g(clampToByte(green)), b(clampToByte(blue)), a(clampToByte(alpha))
{
}

bool Color::chooseColor()
{
    // Without an installed dialog there is nobody to ask, which is a cancel.
    return colorDialogFunction ? colorDialogFunction(*this) : false;
}
