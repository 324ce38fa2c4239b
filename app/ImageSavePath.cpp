#include "app/ImageSavePath.h"

#include <iostream>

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

void addSaveImageRow(Control* panel)
{
    addButton(panel, "Save Image", -1, onSaveImageButton);
    imageSavePathField = addTextField(panel, "", &imageSavePath, -1, nullptr);
    imageSavePathField->sameLine = true;
    proposeNextImagePath();
}

void onSaveImageButton(int id)
{
    if (imageSavePath.empty() || imageSavePath == proposedPath) {
        if (saveRayImageToNextFile())
            proposeNextImagePath();
        return;
    }
    if (!rayImageReady) {
        std::cerr << "Save Image: no ray-cast image yet; press \"Render Volume\" in a volume mode first" << std::endl;
        return;
    }
    if (saveRayImage(imageSavePath))
        std::cout << "- Image saved to " << absolutePath(imageSavePath) << std::endl;
}
