/*
 * Defines the globals that the callbacks, the settings table and the frame inputs share, each with
 * the value it holds until start-up code or a control changes it. The control handles start null,
 * and the settings table keeps the addresses of many of them, so a handle filled in later is seen
 * there without rebuilding the table. The one function with logic moves the preset selection to
 * custom, whether or not the panel exists yet.
 */
#include "state/AppState.h"

#include "controls/Controls.h"

// Definitions in construction order: lists, volume, transfer function, timer,
// settings name, then the heap buffers. The editor layout values live with
// the editor (transfer/EditorLayout.cpp); they depend on nothing here.

std::vector<std::string> volumeNames;
std::vector<std::string> volumeFiles;
std::vector<std::string> settingsEntryNames;

Volume volume;
TransferFunction transferFunction;
Timer renderTimer;

std::string settingsName;

// First tables: replaced and released by the first table rebuild at start-up.
std::unique_ptr<float[]> opacityTable(new float[TransferFunction::tableSize]());
// Three floats per entry: entry k has its colour at 3k, 3k + 1 and 3k + 2, so the last of the 1024
// entries ends at index 3071. The trailing parentheses zero the array.
std::unique_ptr<float[]> colorTable(new float[TransferFunction::tableSize * 3]());
std::unique_ptr<float[]> gradientOpacityTable(new float[TransferFunction::tableSize]());
uint64_t transferTablesGeneration = 0;
// Window-sized buffers: allocated once, kept for the whole run.
unsigned char* entryBuffer = new unsigned char[windowSize * windowSize * 4]();
unsigned char* exitBuffer = new unsigned char[windowSize * windowSize * 3]();
unsigned char* frameBuffer = new unsigned char[windowSize * windowSize * 3]();
// One byte per pixel where frameBuffer has three: pixel (10, 2) is at 2 * 768 + 10 = 1546 here and
// at 1546 * 3 = 4638 there.
unsigned char* frameAlpha = new unsigned char[windowSize * windowSize]();

AppPhase appPhase = appPhaseStarting;
// A real function rather than null, so code may call through redrawRenderWindow before start-up
// without testing it.
static void redrawNothing() {}
void (*redrawRenderWindow)() = redrawNothing;
int renderMode = renderModeSliceX;
int volumeIndex = 3;
bool renderRequested = false;
bool showPreviewOverlay = true;
int previewEnabled = 1;
// Starts equal to volumeIndex, which spells the same 3 as a plain number; a new default has to be
// set in both places to keep them in step.
int loadedVolumeIndex = defaultVolumeIndex;
bool rayImageReady = false;

unsigned int volumeTexture = 0;

float camRot[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float camZoom = 1.0f;
float lightRot[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float stepSize = 1.0f;
int enableLight = 1;
int enableAdaptStepSize = 1;
int enableTrilinInterpol = 1;
int enablePreshading = 1;
int enableProgressRefine = 1;
int enablePreciseRays = 0;
int enableSmoothSurfaces = 0;
int lightFollowsCamera = 0;
int enableFillLight = 0;
int liveView = 0;
bool backgroundRendering = false;
bool scriptedRun = false;
bool liveAtStart = false;
float clipXMin = 0.0f, clipYMin = 0.0f, clipZMin = 0.0f;
float clipXMax = 1.0f, clipYMax = 1.0f, clipZMax = 1.0f;
float histogramScale = 1.0f;
int logHistogram = 0;
int selectedPreset = -1;
int selectedView = -1;
float ambientTerm = 0.2f;
Vector3* lightVector = nullptr;

unsigned int colorTexture = 0;
unsigned int gradientOpacityTexture = 0;

int selectedI2COPoint = -1;
int selectedG2OPoint = -1;
double lastMouseEventTime = -1.0;

int selectedSettingsEntry = 0;
int loadSaveTransferFunction = 1;
int loadSaveCamera = 1;
int loadSaveLight = 1;
int loadSaveClipping = 1;
int loadSaveOptions = 1;

Control* xSliceBar = nullptr;
Control* ySliceBar = nullptr;
Control* zSliceBar = nullptr;
Control* clipXMinBar = nullptr;
Control* clipXMaxBar = nullptr;
Control* clipYMinBar = nullptr;
Control* clipYMaxBar = nullptr;
Control* clipZMinBar = nullptr;
Control* clipZMaxBar = nullptr;
Control* histogramScaleBar = nullptr;
Control* camRotControl = nullptr;
Control* camTransControl = nullptr;
Control* camZoomControl = nullptr;
Control* lightRotControl = nullptr;
Control* stepSizeSpinner = nullptr;
Control* enableLightBox = nullptr;
Control* enableAdaptStepSizeBox = nullptr;
Control* enableTrilinInterpolBox = nullptr;
Control* enablePreshadingBox = nullptr;
Control* enableProgressRefineBox = nullptr;
Control* enablePreciseRaysBox = nullptr;
Control* enableSmoothSurfacesBox = nullptr;
Control* lightFollowsCameraBox = nullptr;
Control* enableFillLightBox = nullptr;
Control* liveViewBox = nullptr;
Control* settingsListBox = nullptr;
Control* settingsNameText = nullptr;
Control* volumeFileGroup = nullptr;
Control* renderModeGroup = nullptr;
Control* presetListBox = nullptr;
Control* viewListBox = nullptr;

int renderWindowId = 0;
int controlWindowId = 0;

void markTransferFunctionCustom()
{
    // Without a panel there is no list to carry the choice, so the variable is set directly.
    if (presetListBox == nullptr) {
        selectedPreset = presetListCustom;
        return;
    }
    // The item is added before it is selected, because the list holds it only while the points are
    // custom. selectedPreset is not assigned on this path: it is the list's live variable and is
    // set through it.
    presetListBox->add_item(presetListCustom, "custom");
    presetListBox->set_int_val(presetListCustom);
}
