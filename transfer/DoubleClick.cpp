/*
 * Subtracts two times; with -1 as the previous one, the gap exceeds 0.2 s.
 */
#include "transfer/DoubleClick.h"

bool isDoubleClick(double previousEventSeconds, double eventSeconds)
{
    return eventSeconds - previousEventSeconds < doubleClickSeconds;
}
