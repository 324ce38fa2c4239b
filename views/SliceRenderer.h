#pragma once
// The 3D volume texture and the axis-aligned slice views.

int nextPowerOfTwo(int n);
// The largest 3D texture the volume texture may have along any axis: the
// driver's GL_MAX_3D_TEXTURE_SIZE, or volumeTextureLimitCap when that is a
// smaller power of two (0, the default, for none; tests lower the limit to
// try the reduction on a small volume).
int volumeTextureLimit();
extern int volumeTextureLimitCap;
// Uploads the loaded volume's texture now (a data-set switch).
void uploadVolumeTexture();
// Uploads it the first time a slice is drawn instead: the viewer's start,
// whose first picture in a volume mode (and every saved picture) needs no
// texture, so it neither waits for one (0.8 s for 512 x 512 x 2048 on two
// cores) nor holds its memory beside the cache.
void uploadVolumeTextureWhenDrawn();
// Draws the slice of the current slice mode, uploading a texture asked for
// by uploadVolumeTextureWhenDrawn first.
void drawSlice();
