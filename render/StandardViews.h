#pragma once
// The six standard views of the Camera rollout's "View" choice and the
// orientation marker's letters, free of GL so tests can check them.
//
// The camera (see render/CameraRays.h) looks at the volume's box from +z of
// the screen: camRot turns volume directions into screen directions, x to
// the right, y up, z towards the viewer. A view is a camRot.
//
// Patient directions are LPS (+x the patient's left, +y the back, +z the
// head). A scan that carries an orientation (ScanMeta::oriented) says which
// patient direction each voxel axis grows in; its views follow the patient,
// as a radiologist looks: Anterior looks at the face with the head up and
// the patient's left on the screen's right; Posterior at the back of the
// head; Left and Right at that side of the head, head up; Superior from
// above, the face up on the screen; Inferior from the feet, the face up.
// A volume without an orientation (a .dat) is taken as stored the way axial
// CT slices and the generated heads are: +x towards the patient's left, +y
// towards the back, +z towards the head. Its start view (camRot the
// identity, looking at the +z face with +y up) is not one of the six; its
// Anterior view looks at the -y face with +z up, Posterior at +y, Left at
// +x, Right at -x, Superior at +z and Inferior at -z.
//
// A scan whose voxel axes form a mirror image of the patient (a left-handed
// set) cannot be turned into the patient's view by a rotation: its views get
// the direction of sight and "up" right and show left and right mirrored;
// the orientation marker then shows where each side really lies.

#include <string>
#include <vector>

#include "volume/ScanMeta.h"

enum class StandardView { anterior, posterior, left, right, superior, inferior };
const int standardViewCount = 6;

// "Anterior", "Posterior", "Left", "Right", "Superior", "Inferior".
const char* standardViewName(StandardView view);
// The view whose name equals text ignoring ASCII case; false if none does.
bool findStandardView(const std::string& text, StandardView& view);

// The camRot (16 floats, column-major, a pure rotation) showing the view.
void standardViewRotation(StandardView view, const ScanMeta& meta, float camRot[16]);

// A letter of the orientation marker: the patient direction (one of
// L, R, A, P, S, I) and where it points on the screen, x to the right and y
// up, as the unit direction's projection (length 1 when it lies in the
// screen's plane, 0 when it points straight at the viewer or away).
struct MarkerLetter {
    char letter;
    float x;
    float y;
    float depth;         // its component towards the viewer (-1 .. 1)
    bool towardsViewer;  // depth > 0: the direction points out of the screen
};
// The six letters for the scan under camRot (an oriented scan; for a volume
// without an orientation the directions of the convention above).
std::vector<MarkerLetter> orientationMarkerLetters(const float camRot[16], const ScanMeta& meta);
