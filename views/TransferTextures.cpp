#include "views/TransferTextures.h"

#include <GL/glew.h>

#include <utility>

#include "state/AppState.h"
#include "transfer/TransferTables.h"
#include "transfer/TransferFunctionPresets.h"

// Every change of the points passes here: once they are no longer the
// picked preset's, the "Preset" list stops naming it.
static void forgetPresetIfEdited()
{
    const std::vector<TransferFunctionPreset>& presets = transferFunctionPresets();
    if (selectedPreset < 0)
        return;
    if (selectedPreset < int(presets.size()) && holdsPresetPoints(transferFunction, presets[size_t(selectedPreset)]))
        return;
    markTransferFunctionCustom();
}

// Nearest filtering shows each table entry as it is, without blending
// neighbouring entries in the editor's colour bars.
static void createNearestTexture1D(unsigned int& name)
{
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_1D, name);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void createTransferFunctionTextures()
{
    createNearestTexture1D(colorTexture);
    createNearestTexture1D(gradientOpacityTexture);
}

void updateTransferFunctionTables()
{
    forgetPresetIfEdited();
    // Assigning new tables releases the ones they replace, so edits never
    // accumulate storage.
    TransferTables tables = buildTransferTables(transferFunction);
    opacityTable = std::move(tables.opacity);
    colorTable = std::move(tables.color);
    gradientOpacityTable = std::move(tables.gradientOpacity);
    ++transferTablesGeneration;
    uploadTransferFunctionTextures();
}

void uploadTransferFunctionTextures()
{
    const int size = transferFunction.getTableSize();
    glBindTexture(GL_TEXTURE_1D, colorTexture);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, size, 0, GL_RGB, GL_FLOAT, colorTable.get());
    glBindTexture(GL_TEXTURE_1D, gradientOpacityTexture);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, size, 0, GL_LUMINANCE, GL_FLOAT, gradientOpacityTable.get());
}
