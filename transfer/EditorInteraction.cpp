// Placeholder: the real implementation replaces this file.
#include "transfer/EditorInteraction.h"
void onEditorMouse(int, int, int, int) {}
void onEditorMotion(int, int) {}
void chooseControlPointColor() {}
