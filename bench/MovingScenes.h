#pragma once
// The scenes on which frames cast while the view moves are measured and
// bounded, for the moving-frame benchmark and the quality test alike: the
// benchmarks' generated volume with its own tables; the generated head CT
// (256 x 256 x 128, as lumora-dicom-series makes it) with the "CT bone"
// preset's tables, seen from the front; and that CT as the viewer shows it
// after picking "CT bone": resampled to cubic voxels as the importer does,
// framed, lit from the viewer. Each with a fixed view. A frame of a scene is cast
// the way the live view casts one (rays from the camera, the fast loop, no
// refinement), exact or as a frame while moving. GL-free.

#include <string>
#include <vector>

#include "render/FastPath.h"
#include "render/ImageLoop.h"
#include "volume/Volume.h"

struct MovingScene {
    Volume volume;
    std::vector<float> opacity, color, gradientOpacity;
    float rotation[16];
    // Zoom and translation of the camera (1 and 0: the whole box in view).
    float zoom = 1.0f, translationX = 0.0f, translationY = 0.0f;
    // Unit light direction in the volume's frame.
    Vector3 lightDir = Vector3(0.3f, 0.5f, 0.8f).normalized();
};

// False (with the reason in error) when the volume cannot be loaded.
bool loadBenchMovingScene(MovingScene& scene, std::string& error);
bool loadCtMovingScene(MovingScene& scene, std::string& error);
// The generated head CT of size x size pixels and the given slices (the
// same anatomy and extent at every size), resampled to cubic voxels as the
// importer does, shown as loadFileMovingScene shows a file.
bool loadViewedCtMovingScene(MovingScene& scene, int size, int slices, std::string& error);
// The size the quality test uses (resampled to 192 x 192 x 179): small
// enough to cast quickly, and its skull shows the sampling phase's rings
// that longer or shifted steps move.
const int viewedCtSize = 192, viewedCtSlices = 96;
// A .dat file with a preset's tables, seen from the benchmarks' rotation,
// framed as picking the preset frames it (render/Framing.h) and lit as a
// preset lights it (from the start light vector, following the camera).
bool loadFileMovingScene(MovingScene& scene, const std::string& path, const std::string& presetName,
                         std::string& error);

// The scene's frame of side x side pixels (RGB, row 0 at the bottom), exact
// (with the passes of a frame at rest) or while moving (one pass), through the options given; stats (may be null) receives
// the loop's counts.
std::vector<unsigned char> castMovingScene(MovingScene& scene, const RayOptions& options, bool whileMoving, int side,
                                           FastPathCache& cache, ImageLoopStats* stats = nullptr);

// The peak signal-to-noise ratio of b against a (same size), in dB;
// infinity for equal images.
double imagePsnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);
