#pragma once
// The modal colour dialog behind Color::chooseColor: a window of its own that
// starts from the given colour, keeps sixteen custom colours between calls
// and reports confirm or cancel. While it is open the other windows ignore input.
//
// It runs its own event loop until it closes; closing its window counts as a
// cancel. Tests drive the real dialog through a script: a function called
// once the dialog window is up, which may pick a colour, work the custom
// colours and confirm or cancel with the functions below, the same ones the
// dialog's buttons call.

#include "transfer/Color.h"

// The custom colours, 0x00BBGGRR each (red in the low byte), kept between calls.
extern unsigned int customColors[16];

// Runs the dialog until the user confirms or cancels; true on confirm, with
// the chosen red, green and blue stored in color.
bool runColorDialog(Color& color);
// True while the dialog is open (windows use it to ignore input).
bool colorDialogOpen();
// The window manager is closing the render or the control window (their
// close callback). Closing one of them while the dialog is open then does
// what it does at any other time (by default GLUT ends the program, exit
// status 0) instead of destroying that window and leaving the program
// running without it; the dialog counts as cancelled.
void colorDialogProgramWindowClosing();

// Called once each time the dialog window has drawn its first frame; null
// for none (the normal case, a person answers).
using ColorDialogScript = void (*)();
void setColorDialogScript(ColorDialogScript script);
// The colour picked so far (alpha 255).
Color colorDialogPicked();
// Picks a colour, as the picker does.
void colorDialogPick(const Color& color);
// Clicks custom colour slot 0..15: it becomes the slot that "Add to custom
// colours" fills, and its colour is picked.
void colorDialogClickCustom(int slot);
// "Add to custom colours": stores the picked colour in the selected slot and
// selects the next one.
void colorDialogAddCustom();
// "OK" and "Cancel".
void colorDialogConfirm();
void colorDialogCancel();
// The dialog's GLUT window while it is open, else 0.
int colorDialogWindowId();
