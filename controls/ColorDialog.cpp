// Placeholder: the real implementation replaces this file.
#include "controls/ColorDialog.h"
unsigned int customColors[16] = {};
bool runColorDialog(Color&) { return false; }
bool colorDialogOpen() { return false; }
