// Placeholder: the real implementation replaces this file.
#include "transfer/EditorView.h"
void drawTransferFunctionEditor() {}
