// Placeholder: the real implementation replaces this file.
#include "transfer/TransferTextures.h"
void createTransferFunctionTextures() {}
void updateTransferFunctionTables() {}
