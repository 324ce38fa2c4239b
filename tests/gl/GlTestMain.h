#pragma once
// Shared by the GL test programs: the fixture that start-up loaded as the
// default data set, the working folder the tests run in, and the helpers that
// drive the windows and read them back.

#include <cstdint>
#include <string>
#include <vector>

class Control;

const int glFixtureWidth = 8;
const int glFixtureHeight = 6;
const int glFixtureDepth = 4;
uint16_t glFixtureSample(int x, int y, int z);
const std::string& glTestWorkDir();

// Lets the X server map the windows and deliver their first events.
void pumpEvents(int rounds = 20);

// Top of the control tree the viewer built at start-up.
Control* controlRoot();

// Redraws the render window and reads it back; rows bottom-up as OpenGL gives
// them.
std::vector<unsigned char> drawAndReadWindow();
