#pragma once
// The status line at the bottom of the control window: the program's last
// console message (errors, that is lines written to standard error, in red)
// and, under it, the value under the mouse pointer (see app/ValueReadout).
// Every line the program writes to standard output or standard error, by
// printf or by iostreams, still reaches the console unchanged; a copy of each
// finished, non-empty line becomes the message. A progress line that ends in
// a carriage return is overwritten in place on the console and never becomes
// the message; the line that finishes it does.

#include <string>

class Control;

// Live strings of the two status controls.
extern std::string statusMessage;
extern std::string statusReadout;
extern Control* statusMessageText;
extern Control* statusReadoutText;

// Starts copying console lines into the message. Called once, first thing at
// start-up; the thread that calls it is the one that may touch the controls.
void captureConsoleForStatus();
// Sets the message directly (also without console capture); error shows it in red.
void showStatusMessage(const std::string& text, bool error);
// Lines finished by another thread wait until the control thread writes or
// calls this.
void updateStatusFromConsole();
// "<name>: W x H x D voxels" of the data set that is shown, as the message
// after a load (the console's last loading line is a progress step).
void showDataSetStatus();
// The readout line; empty hides the value.
void showStatusReadout(const std::string& text);
// Adds the two lines to the control window.
void addStatusLine(Control* root);
