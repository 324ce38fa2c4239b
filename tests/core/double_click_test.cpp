#include <gtest/gtest.h>

#include "transfer/DoubleClick.h"

// Presses 0.1 s after the previous event are double clicks and presses
// 0.3 s after are not, also after weeks and a year of uptime, where a float
// of seconds steps by 0.5 s or more.
TEST(DoubleClick, TellsTenthsOfASecondApartAfterLongUptime)
{
    struct Case {
        double previous;
        double event;
        bool expected;
    };
    const double fiftyDays = 50.0 * 86400.0;
    const double oneYear = 365.0 * 86400.0;
    const Case cases[] = {
        {-1.0, 0.001, false},  // the first event after start-up
        {0.0, 0.1, true},
        {0.0, 0.2, false},     // less than 0.2 s counts, 0.2 s itself not
        {0.0, 0.3, false},
        {fiftyDays, fiftyDays + 0.1, true},
        {fiftyDays, fiftyDays + 0.3, false},
        {fiftyDays + 0.4, fiftyDays + 0.45, true},
        {oneYear, oneYear + 0.15, true},
        {oneYear, oneYear + 0.25, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDoubleClick(c.previous, c.event), c.expected) << c.previous << " -> " << c.event;
}
