#pragma once
// The transfer function's tables as the program holds them: rebuilt
// (transfer/TransferTables, GL-free) into the program-wide tables, and the
// colour and gradient-opacity tables uploaded to their 1D textures. Needs
// the render window's context.

void createTransferFunctionTextures();
// Rebuilds the three tables from transferFunction, then uploads them.
void updateTransferFunctionTables();
// Uploads the colour and gradient-opacity tables as they are.
void uploadTransferFunctionTextures();
