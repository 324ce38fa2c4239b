/*
 * Handles the path field, the size list and the button for saving the ray-cast image. proposedPath
 * remembers the last name put into the field, so a click can tell an untouched proposal from typed
 * text and choose between a numbered save and a save to that path. The list and
 * chooseImageSaveSize both set imageSaveSize, which the encoding step reads later; the window's
 * own side is stored there as 0.
 */
#include "app/ImageSavePath.h"

#include <iostream>
#include <string>

#include "state/AppState.h"
#include "app/ImageSaving.h"
#include "controls/Controls.h"

std::string imageSavePath;
Control* imageSavePathField = nullptr;

// The name the program put into the field; any other text is the user's.
static std::string proposedPath;

void proposeNextImagePath()
{
    proposedPath = nextImageFileName("");
    if (imageSavePathField != nullptr)
        imageSavePathField->set_text(proposedPath);
    else
        imageSavePath = proposedPath;
}

int imageSaveSizeChoice = 0;
Control* imageSaveSizeList = nullptr;

void onImageSaveSizeChosen(int id)
{
    imageSaveSize = imageSaveSizeChoice == windowSize ? 0 : imageSaveSizeChoice;
}

void chooseImageSaveSize(int side)
{
    imageSaveSize = side == windowSize ? 0 : side;
    imageSaveSizeChoice = side;
    if (imageSaveSizeList == nullptr)
        return;
    bool listed = false;
    for (const auto& item : imageSaveSizeList->items)
        listed = listed || item.first == side;
    // A side such as 3000 gets its own entry the first time, so the selection below has something
    // to show.
    if (!listed)
        imageSaveSizeList->add_item(side, std::to_string(side) + " x " + std::to_string(side));
    imageSaveSizeList->set_int_val(side);
}

void addSaveImageRow(Control* panel)
{
    addButton(panel, "Save Image", -1, onSaveImageButton);
    imageSavePathField = addTextField(panel, "", &imageSavePath, -1, nullptr);
    imageSavePathField->sameLine = true;
    proposeNextImagePath();
}

void addImageSizeList(Control* rollout)
{
    imageSaveSizeChoice = windowSize;
    imageSaveSizeList = addListBox(rollout, "Saved picture", &imageSaveSizeChoice, -1, onImageSaveSizeChosen);
    imageSaveSizeList->add_item(windowSize, std::to_string(windowSize) + " x " + std::to_string(windowSize) +
                                                " (window)");
    for (int side : {1024, 2048, 4096})
        imageSaveSizeList->add_item(side, std::to_string(side) + " x " + std::to_string(side));
}

void onSaveImageButton(int id)
{
    if (imageSavePath.empty() || imageSavePath == proposedPath) {
        if (saveRayImageToNextFile())
            proposeNextImagePath();
        return;
    }
    // saveRayImage does not check for a finished image itself, so this path has to do it; the
    // numbered save above makes the same check on its own.
    if (!rayImageReady) {
        reportNoImageToSave();
        return;
    }
    if (saveRayImage(imageSavePath))
        std::cout << "- Image saved to " << absolutePath(imageSavePath) << std::endl;
}
