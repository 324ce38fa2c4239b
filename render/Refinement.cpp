#include "render/Refinement.h"

int nextBlockSize(int n)
{
    if (n % 2 == 0)
        return n / 2;
    if (n % 3 == 0)
        return n / 3;
    if (n % 5 == 0)
        return n / 5;
    if (n % 7 == 0)
        return n / 7;
    return 1;
}

int refinementLevelCount(int n)
{
    int levels = 1;
    // Sizes of 0 or below have no schedule; they count as a single level
    // instead of looping for ever on 0 / 2 = 0.
    while (n > 1) {
        n = nextBlockSize(n);
        ++levels;
    }
    return levels;
}
