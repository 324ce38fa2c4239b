#pragma once
// The modal colour dialog behind Color::chooseColor: a window of its own that
// starts from the given colour, keeps sixteen custom colours between calls
// and reports confirm or cancel. While it is open the other windows ignore input.

#include "transfer/Color.h"

// The custom colours, 0x00BBGGRR each (red in the low byte), kept between calls.
extern unsigned int customColors[16];

// Runs the dialog until the user confirms or cancels; true on confirm, with
// the chosen red, green and blue stored in color.
bool runColorDialog(Color& color);
// True while the dialog is open (windows use it to ignore input).
bool colorDialogOpen();
