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
// The "Saved picture" list of the Options rollout: the side of the picture
// that "Save Image" and the key s write (the window's 768, 1024, 2048,
// 4096, and a size given by --size).
void addImageSizeList(Control* rollout);
extern int imageSaveSizeChoice;
extern Control* imageSaveSizeList;
// The list's callback: the chosen side becomes imageSaveSize.
void onImageSaveSizeChosen(int id);
// Picks side for the saved picture, adding it to the list when missing.
void chooseImageSaveSize(int side);
void onSaveImageButton(int id);
// Puts the next free numbered name into the field.
void proposeNextImagePath();
