// Program entry after the start-up table: the crash-reporter client, the version gate and the
// engine's main function; and the command line of `wyrmfall`. Main thread.
#pragma once

#include "app/boot/present_capture.h"

#include <cstdint>

/// What the command line asks for.
struct CommandLine {
    int32_t frames = 300;          // frames to run; 0: until something quits
    bool fixedStep = false;        // every time step exactly 1/60 s
    int32_t fpsLimit = -1;         // -1: the options' setting; below 30: no frame limiter
    const char* saveDir = nullptr; // instead of the default save folder
    bool printSeams = false;       // print the open seams and exit
    bool quiet = false;            // only findings, no per-second lines
    bool frameProfile = false;     // a line per presented frame: the headless layer's work by program
    const char* level = nullptr;   // the game flow's start level in place of its own
    const char* replay = nullptr;  // an input replay posted to the window (loaded by the parse)
    PresentCaptureRequest capture[kMostPresentCaptures]; // presents written as PNG to the save folder
    int32_t captureCount = 0;                            // none by default
    int32_t screenShot = 0;             // the frame after which the screenshot pass takes one; 0: none
    uint8_t desktop = 0;                // 1 --window, 2 --headless (the later one holds)
    const char* captureAudio = nullptr; // --capture-audio FILE.wav
    bool look = false;                  // --look: the game camera fixed at eye, looking at a point
    float lookEye[3] = {}, lookAt[3] = {};
    bool overview = false; // --overview: the level's own camera stays the game camera (no player camera)
    int32_t frameWidth = 0, frameHeight = 0; // --frame-size: the headless desktop's monitor; 0: its default
};

/// Parses `wyrmfall [frames] [--fixed-step] [--fps-limit N] [--no-limit] [--save-dir DIR]
/// [--level NAME] [--replay FILE] [--capture N|level+N]... [--screenshot N] [--window] [--headless]
/// [--frame-size WxH] [--capture-audio FILE] [--look EX,EY,EZ,AX,AY,AZ] [--overview] [--seams] [--quiet]
/// [--frame-profile]` and loads the replay.
/// False (with a message on standard error) for anything else, or a replay that cannot be read.
bool CommandLine_Parse(int argc, const char* const* argv, CommandLine* out);
/// Hands the settings to the engine (before the start-up table runs).
void CommandLine_Apply(const CommandLine& line);

/// Installs the quit signals, the crash handling and the crash-reporter client (loaded from the
/// executable's folder), passes the version gate and runs the engine's main function; releases
/// the version information and sets the shutting-down flag. Returns 0.
int Program_Entry();

/// After the exit actions: reports what the heaps still hold; the process's exit status (1 when
/// something leaked or start-up failed).
int Program_Finish();
