// Placeholder: the real implementation replaces this file.
#include "app/Startup.h"
void initData() {}
int initGraphics(int, char**) { return 1; }
