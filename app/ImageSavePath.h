#pragma once
// "Save Image" with the path field beside it. The field starts with the next
// free lumora-NNNN.png of the working directory; saving under that proposed
// name takes the next free number at that moment (never replacing a file)
// and proposes the one after it. A path the user typed is written as given,
// replacing a file that is there. Failures are reported as every image save
// reports them (app/ImageSaving.h), also on the status line.

#include <string>

class Control;

extern std::string imageSavePath;
extern Control* imageSavePathField;

// The button and, on its line, the field.
void addSaveImageRow(Control* panel);
void onSaveImageButton(int id);
// Puts the next free numbered name into the field.
void proposeNextImagePath();
