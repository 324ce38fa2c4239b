#!/usr/bin/python3
# Ripples on the lit surfaces of saved pictures (RGBA PNG), in grey levels of the luminance L; needs
# python3-numpy and python3-pil. Two measures, each over a part of the picture given on the command line,
# so that pictures of the same view and framing compare:
#
#   picture_ripples.py rings X,Y,R,YMAX PICTURE.png ...
#     Concentric rings (voxel layers crossed by a round surface) around (X, Y): the high-pass
#     hp = L - gaussian(L, 6 px), averaged over each annulus of 1 px from radius 6 to R (above row YMAX
#     only, opaque pixels only); the root mean square of those means, in percent of the mean L there.
#     Noise and straight bands average out over an annulus; rings centred there stay.
#   picture_ripples.py bands X0,Y0,X1,Y1,PERIOD PICTURE.png ...
#     Horizontal bands of a given period (the slices of an axial series seen from the front or the side):
#     the rows' mean L inside the box, less its 9-row running mean, Hann-windowed; the largest amplitude
#     of its spectrum within 7 % of PERIOD px, in grey levels.
#
# For the head CT of lumora-dicom-series (128 slices of 1.5 mm, 0.8 mm pixels) at the start framing of
# "CT bone" in a 768 frame: rings 380,285,110,330 (anterior), 383,288,110,380 (left); bands
# 300,380,460,480,4.94 (anterior, under the orbits), 200,300,600,520,4.94 (left).
import sys
import numpy as np
from PIL import Image, ImageFilter


def luminance(path):
    a = np.asarray(Image.open(path).convert('RGBA')).astype(np.float32)
    return 0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2], a[..., 3]


def rings(path, cx, cy, radius, ymax):
    L, alpha = luminance(path)
    blurred = Image.fromarray(np.clip(L, 0, 255).astype(np.uint8)).filter(ImageFilter.GaussianBlur(6))
    hp = L - np.asarray(blurred).astype(np.float32)
    yy, xx = np.mgrid[0:L.shape[0], 0:L.shape[1]]
    r = np.sqrt((xx - cx) ** 2 + (yy - cy) ** 2).astype(int)
    m = (r >= 6) & (r < radius) & (alpha > 200) & (yy < ymax)
    counts = np.bincount(r[m], None, radius)[6:]
    means = np.bincount(r[m], hp[m], radius)[6:][counts > 0] / counts[counts > 0]
    return 100.0 * float(np.sqrt((means ** 2).mean())) / float(L[m].mean())


def bands(path, x0, y0, x1, y1, period):
    L, _ = luminance(path)
    rows = L[y0:y1, x0:x1].mean(1)
    rows = (rows - np.convolve(rows, np.ones(9) / 9, 'same'))[8:-8]
    window = np.hanning(len(rows))
    amplitude = 2.0 * np.abs(np.fft.rfft(rows * window)) / window.sum()
    periods = 1.0 / np.maximum(np.fft.rfftfreq(len(rows)), 1e-9)
    near = np.abs(periods - period) <= 0.07 * period
    return float(amplitude[near].max()) if near.any() else float('nan')


def main(args):
    if len(args) < 3 or args[0] not in ('rings', 'bands'):
        sys.exit('usage: picture_ripples.py rings X,Y,R,YMAX PICTURE.png ... | bands X0,Y0,X1,Y1,PERIOD PICTURE.png ...')
    numbers = [float(v) for v in args[1].split(',')]
    for path in args[2:]:
        if args[0] == 'rings':
            cx, cy, radius, ymax = numbers
            print('%-32s rings %.2f %%' % (path, rings(path, cx, cy, int(radius), ymax)))
        else:
            x0, y0, x1, y1, period = numbers
            print('%-32s bands %.2f' % (path, bands(path, int(x0), int(y0), int(x1), int(y1), period)))


if __name__ == '__main__':
    main(sys.argv[1:])
