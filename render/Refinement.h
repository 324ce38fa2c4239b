#pragma once
// The progressive-refinement schedule of the ray caster: each level divides
// the block size by the smallest of 2, 3, 5 and 7 that divides it (or goes to
// 1), so every block size divides the image size and the blocks of a level
// tile the image exactly. GL-free.

// n / 2, n / 3, n / 5 or n / 7 for the smallest factor dividing n, else 1.
int nextBlockSize(int n);
// The block sizes from n down to 1, both ends counted: 768 -> 10, 1 -> 1.
int refinementLevelCount(int n);
