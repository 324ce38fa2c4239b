#pragma once
// The render window's frames in the background and the "Live" option.
//
// A frame asked for by the window ("Render Volume", r, Enter) runs its box
// passes here on the GL thread and its cast on a thread of its own
// (render/BackgroundFrame.h); a timer polls it while it runs, copies each
// new image into frameBuffer, prints the progress line and redraws. The
// frame records the inputs it was started for (render/FrameInputs.h: camera,
// light, clipping, options with the mode, the generations of the tables and
// of the volume): a redraw that finds them changed
// starts the next frame at once when "Live" is on, and with "Live" off stops
// the running frame, whose image would be stale (the wire-frame preview
// then shows the new view as before). While input goes on (changes less
// than restSeconds apart) a live frame is a small picture of side x side
// rays whose side follows the measured time (render/LiveBudget.h), cast
// from the camera without box passes and drawn scaled up smoothly; once
// the input rests (button held or not) the view is cast again in full, and
// the next change starts a moving frame again.

// The volume-mode part of the display callback with background frames, in
// two steps. First: starts a requested frame (request true) or the one the
// state asks for; false when the window need not be drawn now, because a
// frame while moving runs for the change and no new image waits (the
// redraw would show the picture already on screen; the frame's image
// redraws the window when it comes). Then, when drawn: the newest image,
// frameBuffer or the moving frame's picture scaled up.
bool updateBackgroundFrame(bool request);
void drawBackgroundFrame();
// "Live" was switched: a redraw starts the frame the state asks for.
void onLiveViewChanged(int id);
// A data set is about to be loaded: the running frame stops now.
void stopFramesForLoad();
// A slice mode is shown: a running frame stops (its image would be stale).
void leaveVolumeModes();
// A thin bar along the bottom edge while a full frame refines.
void drawFrameProgressBar();
// True while a frame runs in the background (a full one refining, or one
// while the view moves): its image is not complete yet.
bool frameInProgress();
// Esc: stops the running frame; "Live" does not start it again until the
// state changes.
void cancelRunningFrame();
// The mouse button that drags in the render window went down or up
// (navigation or an editor drag): the release is the drag's last input, so
// the view rests from then on.
void setDragInProgress(bool held);
// Seconds without a change after which the view counts as resting.
const double restSeconds = 0.15;

// What the window has shown, for measurements (the live benchmark).
struct LiveFrameLog {
    unsigned startedGeneration = 0;   // the last frame started
    bool startedCoarse = false;       // a frame while the view moves
    double startedAt = 0.0;           // frameClockSeconds() at its start
    int startedSide = 0;              // its image's side in rays
    double passSeconds = 0.0;         // its box passes and read-backs
    unsigned shownGeneration = 0;     // the frame of the last image on screen
    double shownAt = 0.0;             // frameClockSeconds() when it was drawn
    bool shownFinal = false;          // that image was its frame's last
    bool shownCoarse = false;
    double shownStartedAt = 0.0;      // that frame's startedAt, startedSide
    int shownSide = 0;                // and passSeconds
    double shownPassSeconds = 0.0;
    long long imagesShown = 0;        // images drawn by the display callback
};
const LiveFrameLog& liveFrameLog();
