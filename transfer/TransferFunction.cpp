// Placeholder: the real implementation replaces this file.
#include "transfer/TransferFunction.h"
TransferFunction::TransferFunction() {}
void TransferFunction::addI2COControlPoint(float, float, Color) {}
void TransferFunction::addG2OControlPoint(float, float) {}
void TransferFunction::setI2COControlPoint(int, float, float, Color) {}
void TransferFunction::setG2OControlPoint(int, float, float) {}
void TransferFunction::removeI2COControlPoint(int) {}
void TransferFunction::removeG2OControlPoint(int) {}
void TransferFunction::sortControlPoints() {}
std::unique_ptr<float[]> TransferFunction::createOpacityTable() const { return std::unique_ptr<float[]>(new float[tableSize]()); }
std::unique_ptr<float[]> TransferFunction::createColorTable() const { return std::unique_ptr<float[]>(new float[tableSize * 3]()); }
std::unique_ptr<float[]> TransferFunction::createGradientOpacityTable() const { return std::unique_ptr<float[]>(new float[tableSize]()); }
void TransferFunction::loadFromFile(const char*) {}
void TransferFunction::saveToFile(const char*) const {}
