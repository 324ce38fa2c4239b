#pragma once
// "Reset Camera" and "Reset Light": rotation, zoom and translation back to
// the values the program starts with. The view then counts as changed, as
// after a drag of the controls: the last image stays with the preview over it.

void resetCamera();
void resetLight();
void onResetCamera(int id);
void onResetLight(int id);
// "Light follows camera" was ticked or unticked: the light rotation is
// turned by the camera rotation (or back), so the light stays where it is
// at that moment and only from then on follows the camera or stays fixed
// to the volume.
void onLightFollowsCameraChanged(int id);
