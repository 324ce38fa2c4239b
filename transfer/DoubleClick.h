#pragma once
// When a mouse press in the transfer-function editor counts as a double
// click. Times are seconds since start-up in double: a float of seconds can
// no longer tell 0.2 s apart after some days of uptime (its step is already
// 0.0625 s after six days and 0.5 s after seven weeks).

// A left press this soon after the previous button event is a double click.
const double doubleClickSeconds = 0.2;

// True when a press at eventSeconds comes less than doubleClickSeconds after
// the previous button event at previousEventSeconds (press or release, any
// button; -1 before the first).
bool isDoubleClick(double previousEventSeconds, double eventSeconds);
