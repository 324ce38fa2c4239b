#pragma once
// Rebuilds the three lookup tables from transferFunction and uploads the
// colour and gradient-opacity tables to their 1D textures. Needs the render
// window's context.

void createTransferFunctionTextures();
void updateTransferFunctionTables();
