#pragma once
// The 3D volume texture and the axis-aligned slice views.

int nextPowerOfTwo(int n);
// The largest 3D texture the volume texture may have along any axis: the
// driver's GL_MAX_3D_TEXTURE_SIZE, or volumeTextureLimitCap when that is a
// smaller power of two (0, the default, for none; tests lower the limit to
// try the reduction on a small volume).
int volumeTextureLimit();
extern int volumeTextureLimitCap;
void uploadVolumeTexture();
void drawSlice();
