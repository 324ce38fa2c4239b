#pragma once
// The number of entries of every transfer-function table (opacity, colour
// triples, gradient opacity): entry k stands for position k / (size - 1).
// Defined here alone so that the GL-free renderer and the transfer function
// take it from one place without depending on each other.

const int transferTableSize = 1024;
