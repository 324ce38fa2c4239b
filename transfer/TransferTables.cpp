/*
 * Gathers three tables made from the same unchanged function and moves their sole ownership to the
 * caller.
 */
#include "transfer/TransferTables.h"

TransferTables buildTransferTables(const TransferFunction& function)
{
    TransferTables tables;
    tables.opacity = function.createOpacityTable();
    tables.color = function.createColorTable();
    tables.gradientOpacity = function.createGradientOpacityTable();
    return tables;
}
