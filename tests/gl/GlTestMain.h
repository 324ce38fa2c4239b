#pragma once
// Shared by the GL test programs: the fixture that start-up loaded as the
// default data set, and the working folder the tests run in.

#include <cstdint>
#include <string>

const int glFixtureWidth = 8;
const int glFixtureHeight = 6;
const int glFixtureDepth = 4;
uint16_t glFixtureSample(int x, int y, int z);
const std::string& glTestWorkDir();
