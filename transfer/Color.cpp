// Placeholder: the real implementation replaces this file.
#include "transfer/Color.h"
ColorDialogFunction colorDialogFunction = nullptr;
Color::Color(int red, int green, int blue, int alpha) : r((unsigned char)red), g((unsigned char)green), b((unsigned char)blue), a((unsigned char)alpha) {}
bool Color::chooseColor() { return colorDialogFunction ? colorDialogFunction(*this) : false; }
