#pragma once
// The 3D volume texture and the axis-aligned slice views.

int nextPowerOfTwo(int n);
void uploadVolumeTexture();
void drawSlice();
