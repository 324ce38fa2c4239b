#pragma once
// The arcball of the rotation control: a drag across a disc turns a
// column-major 4 x 4 rotation matrix as if the pointer dragged a ball under
// it. Pure arithmetic, no GL.

// Rotates matrix by the drag from (x0, y0) to (x1, y1), pixels relative to
// the disc centre with y growing downwards, radius in pixels. The drag's
// rotation is applied in view space (before the current rotation):
// result = drag * matrix. result may be matrix.
void arcballDrag(const float* matrix, float x0, float y0, float x1, float y1, float radius, float* result);
