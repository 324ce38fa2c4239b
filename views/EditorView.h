#pragma once
// The transfer-function editor drawn over the lower part of the render window.

void drawTransferFunctionEditor();
