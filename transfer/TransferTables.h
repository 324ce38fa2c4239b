#pragma once
// The three lookup tables the slice shader and the ray caster read, rebuilt
// from a transfer function in one go: opacity and colour by intensity, and
// opacity by gradient magnitude, getTableSize() entries each (colour: three
// floats an entry). GL-free; uploading them as textures is
// views/TransferTextures' job.

#include <memory>

#include "transfer/TransferFunction.h"

struct TransferTables {
    std::unique_ptr<float[]> opacity;
    std::unique_ptr<float[]> color;
    std::unique_ptr<float[]> gradientOpacity;
};

TransferTables buildTransferTables(const TransferFunction& function);
