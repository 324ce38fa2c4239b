#pragma once
// Density functions of the seven sample data sets, one per set, each taking a
// point whose longest grid axis spans [-1, 1] and returning an intensity in
// [0, 1]. Materials sit at distinct intensities so that a transfer function
// can pick them apart: air 0, soft tissue and flesh about 0.3, shells and
// bone 0.8 to 1.0.

#include "tools/SampleShapes.h"

float ctHeadDensity(Point p);
float skewedHeadDensity(Point p);
float hurricaneDensity(Point p);
float lobsterDensity(Point p);
float stagBeetleDensity(Point p);
float presentDensity(Point p);
float xmasTreeDensity(Point p);
