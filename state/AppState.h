#pragma once
// The program-wide state: plain globals shared by the viewer's callbacks.
// Most are live variables of the control panel, so the controls write them
// directly. Defined, in construction order, in state/AppState.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Timer.h"
#include "base/Vector3.h"
#include "render/RenderMode.h"
#include "transfer/TransferFunction.h"
#include "volume/Volume.h"

class Control;

// The render window is square and never changes size.
const int windowSize = 768;


// Where the program stands: start-up not finished, running, or a data-set
// switch loading.
enum AppPhase { appPhaseStarting = 0, appPhaseRunning = 1, appPhaseLoading = 2 };
extern AppPhase appPhase;
// The render window's redraw routine (the display dispatch), set at
// start-up: the editor and the settings commands redraw through it without
// depending on the dispatch that draws them. Does nothing before start-up.
extern void (*redrawRenderWindow)();
extern int renderMode;
extern int volumeIndex;
extern std::vector<std::string> volumeNames;
extern std::vector<std::string> volumeFiles;
extern bool renderRequested;
extern bool showPreviewOverlay;
extern int previewEnabled;
// The data set the program is on: the one in `volume` (or, when even the
// start-up load failed, the one whose settings list is shown). A refused
// switch puts volumeIndex back to it.
extern int loadedVolumeIndex;
// Entries 0 to 6 are the built-in data sets; files named on the command line
// follow them. The entry selected at start-up when no file is named.
const int defaultVolumeIndex = 3;
const int builtInVolumeCount = 7;
// frameBuffer holds a ray-cast image (false until the first render).
extern bool rayImageReady;

// 768 x 768 RGB bytes; pixel (c, r) at (r * 768 + c) * 3, row 0 at the bottom.
extern unsigned char* frameBuffer;
// 768 x 768 alpha bytes of the same image, one per pixel in frameBuffer's
// order (RayColor::a: accumulated opacity, or coverage in MIP and average),
// cast with it and kept for the saved picture; the screen never shows it.
extern unsigned char* frameAlpha;
// Ray entry and exit positions read back from the box passes: RGBA and RGB.
extern unsigned char* entryBuffer;
extern unsigned char* exitBuffer;

extern unsigned int volumeTexture;

extern float camRot[16];
extern float camZoom;
extern float lightRot[16];
extern float stepSize;
extern int enableLight;
extern int enableAdaptStepSize;
extern int enableTrilinInterpol;
extern int enablePreshading;
extern int enableProgressRefine;
// "Precise rays" (Options, default off): entry and exit points computed in
// float from the camera, a per-pixel first-sample offset, no neighbour reuse.
extern int enablePreciseRays;
// "Smooth surfaces": field normals, exact sample colours and several jittered passes.
extern int enableSmoothSurfaces;
// "Live" (Options, default off; --live): in the volume modes every change
// that makes the image stale starts a new frame at once, coarse while the
// input goes on, refined when it rests.
extern int liveView;
// Frames asked for by the window run in the background (the interactive
// program); false: they run inside the display callback as one plain call
// (the scripted --save-image run and the in-process tests).
extern bool backgroundRendering;
// The --save-image run: the picture is cast and saved without a window to press in.
extern bool scriptedRun;
// --live: "Live" turns on once the start options are applied, so a preset
// they pick is cast without a press.
extern bool liveAtStart;
// "Light follows camera" (Light, default off): lightRot places the light in
// the viewer's frame instead of the volume's.
extern int lightFollowsCamera;
// "Fill light" (Light, default off; the presets turn it on): the light is a
// key light and the ambient term a fill from the viewer's eye
// (render/Shading.h shadeFromKeyAndFill).
extern int enableFillLight;
extern float clipXMin, clipYMin, clipZMin;
extern float clipXMax, clipYMax, clipZMax;
extern float histogramScale;
// "Log Histogram": bar heights on a log(1 + count) scale.
extern int logHistogram;
// Live variable of the "Preset" list: a preset's index, -1 while none has
// been picked, presetListCustom once the points were edited or loaded.
extern int selectedPreset;
const int presetListCustom = -2;
// The points are no longer a preset's: the "Preset" list shows "custom" (an
// item it has only while that is so).
void markTransferFunctionCustom();
// Live variable of the Camera rollout's "View" list: a StandardView
// (render/StandardViews.h) or -1 once the camera turned away from it.
extern int selectedView;
extern float ambientTerm;
extern Vector3* lightVector;

extern Volume volume;
extern TransferFunction transferFunction;
extern Timer renderTimer;

// Lookup tables sampled from transferFunction (1024 entries; colours RGB).
// Whoever rebuilds them (views/TransferTextures) bumps
// transferTablesGeneration: a frame's inputs know the tables by it.
extern std::unique_ptr<float[]> opacityTable;
extern std::unique_ptr<float[]> colorTable;
extern std::unique_ptr<float[]> gradientOpacityTable;
extern uint64_t transferTablesGeneration;
extern unsigned int colorTexture;
extern unsigned int gradientOpacityTexture;

// Editor interaction.
extern int selectedI2COPoint;
extern int selectedG2OPoint;
extern double lastMouseEventTime;  // seconds since start-up, see transfer/DoubleClick.h

// Settings entries of the current data set.
extern std::vector<std::string> settingsEntryNames;
extern int selectedSettingsEntry;
extern std::string settingsName;
extern int loadSaveTransferFunction;
extern int loadSaveCamera;
extern int loadSaveLight;
extern int loadSaveClipping;
extern int loadSaveOptions;

// Controls that code reads or updates later; null until the panel is built.
extern Control* xSliceBar;
extern Control* ySliceBar;
extern Control* zSliceBar;
extern Control* clipXMinBar;
extern Control* clipXMaxBar;
extern Control* clipYMinBar;
extern Control* clipYMaxBar;
extern Control* clipZMinBar;
extern Control* clipZMaxBar;
extern Control* histogramScaleBar;
extern Control* camRotControl;
extern Control* camTransControl;
extern Control* camZoomControl;
extern Control* lightRotControl;
extern Control* stepSizeSpinner;
extern Control* enableLightBox;
extern Control* enableAdaptStepSizeBox;
extern Control* enableTrilinInterpolBox;
extern Control* enablePreshadingBox;
extern Control* enableProgressRefineBox;
extern Control* enablePreciseRaysBox;
extern Control* enableSmoothSurfacesBox;
extern Control* lightFollowsCameraBox;
extern Control* enableFillLightBox;
extern Control* liveViewBox;
extern Control* settingsListBox;
extern Control* settingsNameText;
extern Control* volumeFileGroup;
extern Control* renderModeGroup;
extern Control* presetListBox;
extern Control* viewListBox;

// GLUT ids of the two windows (0 until created).
extern int renderWindowId;
extern int controlWindowId;
