/*
 * Turns the command line into settings, hands them to the engine and its services, and runs the
 * program from signal set-up to exit status. CommandLine_Parse fills a CommandLine and changes
 * nothing else except for loading a replay; CommandLine_Apply then copies the values into global
 * options. Program_Entry brackets the engine's main function with the version information, and
 * Program_Finish prints the closing report. The finish relies on counters and heaps that the run
 * has left behind, so it comes last.
 */
#include "app/boot/program_entry.h"

#include "app/boot/crash_handler.h"
#include "app/boot/early_boot.h"
#include "app/boot/engine_main.h"
#include "app/boot/quit_signals.h"
#include "app/boot/run_report.h"
#include "app/boot/version.h"
#include "app/frame/frame_timer.h"
#include "app/seams.h"
#include "app/services/presentation/camera_services.h"
#include "app/window/input_replay.h"
#include "core/system/process.h"
#include "platform/input/raw_input_pad.h"
#include "platform/save/save_data.h"
#include "platform/time/frame_clock.h"
#include "render/dx11/dx_display.h"
#include "shim/win32/window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the text only when strtol consumes it to its end, so "12x" fails. On failure `out` keeps
// its value, which lets the parser try this on an argument that may not be a number.
bool ParseCount(const char* text, int32_t* out) {
    if (text == nullptr || text[0] == '\0') return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The range test makes the narrowing to int32_t lossless. A text too long for a long comes
    // back from strtol as the largest or smallest long and falls out here too.
    if (*end != '\0' || value < 0 || value > 100000000) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// Six finite numbers split by commas: the eye, then the point it looks at.
bool ParseLook(const char* text, float eye[3], float at[3]) {
    float values[6];
    const char* p = text;
    // Each round reads one number and steps over the separator behind it. In "1,2,3,4,5,6" the
    // first five must end at a comma and the sixth at the end of the text.
    for (int i = 0; i < 6; ++i) {
        char* end = nullptr;
        values[i] = std::strtof(p, &end);
        // strtof also reads "inf" and "nan", hence the finite test; `end == p` means that no
        // number stood there.
        if (end == p || !std::isfinite(values[i]) || *end != (i < 5 ? ',' : '\0')) return false;
        p = end + 1;
    }
    std::memcpy(eye, values, sizeof(float) * 3);
    std::memcpy(at, values + 3, sizeof(float) * 3);
    // Only x and z are compared: 0,10,0,0,0,0 differs in height alone and is refused. The output
    // arrays are already filled by then, so the result decides whether they count.
    return eye[0] != at[0] || eye[2] != at[2]; // a camera looking straight up or down has no frame
}

// "WxH" with both sides within what the device draws.
bool ParseFrameSize(const char* text, int32_t* width, int32_t* height) {
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || *end != 'x') return false;
    const char* rest = end + 1;
    const long h = std::strtol(rest, &end, 10);
    // strtol skips leading spaces and takes a sign, so each side must begin with a digit:
    // "640x480" passes, "+640x480" and "640x 480" do not.
    if (end == rest || *end != '\0' || text[0] < '0' || text[0] > '9' || rest[0] < '0' || rest[0] > '9')
        return false;
    // Compared as long, before the casts, so that a huge number cannot wrap into the accepted
    // range.
    if (w < kDxMinimumWindowedSize || h < kDxMinimumWindowedSize || w > kDxMaximumOutputSize ||
        h > kDxMaximumOutputSize)
        return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

void Usage() {
    std::fprintf(
        stderr,
        "usage: wyrmfall [frames] [--fixed-step] [--fps-limit N] [--no-limit] "
        "[--save-dir DIR] [--level NAME] [--replay FILE] [--capture N|level+N]... [--screenshot N] "
        "[--window] [--headless] [--frame-size WxH] [--capture-audio FILE] [--look EX,EY,EZ,AX,AY,AZ] "
        "[--overview] [--seams] [--quiet] [--frame-profile]\n"
        "  frames: how many frames to run before quitting (default 300; 0: until quit)\n"
        "  --save-dir: the save folder in place of ~/.local/share/Wyrmfall (saves, captures, screenshots)\n"
        "  --capture: present N (1, 2, ...) is written to the save folder as capture_N.png;\n"
        "    level+N: the Nth present after the frame the start level comes up in (level+1: the first\n"
        "    drawn with it), as capture_level+N.png; up to four of them\n"
        "  --screenshot: after frame N the screenshot pass writes Pictures/Wyrmfall/ScreenShot-*.png "
        "in the save folder\n"
        "  --window: a window on the display (DISPLAY or WAYLAND_DISPLAY) with sound and input; "
        "--headless: none, whatever settings.ini says\n"
        "  --frame-size: the headless desktop's monitor is W x H (64-16384; default 1920 x 1080), which a\n"
        "    first run's full-screen window and so its frames cover\n"
        "  --capture-audio: the run's mixed sound is written to FILE as WAV\n"
        "  --look: the game camera stands at (EX, EY, EZ) looking at (AX, AY, AZ), for pictures of a view\n"
        "  --overview: the level's own camera stays the game camera (no player camera follows the hero)\n"
        "  --replay: lines \"<frame> message|keyboard|mouse|quit <values>\" posted to the window\n"
        "  --frame-profile: a line per presented frame, the headless layer's work by program and kind\n");
}

} // namespace

// Each branch tests its option's value as part of its condition, so an option with a missing or
// bad value matches no branch and ends in the error at the bottom. Text values are kept as
// pointers into `argv`, which must outlive `out`. When an option with a single value is repeated,
// the later one holds.
bool CommandLine_Parse(int argc, const char* const* argv, CommandLine* out) {
    *out = CommandLine{};
    // One bare number is the frame count; a second one is refused, not taken as a replacement.
    bool framesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--fixed-step") == 0) {
            out->fixedStep = true;
        } else if (std::strcmp(arg, "--no-limit") == 0) {
            // The same field as --fps-limit, so whichever of the two comes later decides.
            out->fpsLimit = 0;
        } else if (std::strcmp(arg, "--fps-limit") == 0 && i + 1 < argc &&
                   ParseCount(argv[i + 1], &out->fpsLimit)) {
            ++i;
        } else if (std::strcmp(arg, "--save-dir") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            out->saveDir = argv[++i];
        } else if (std::strcmp(arg, "--level") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            out->level = argv[++i];
        } else if (std::strcmp(arg, "--replay") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            out->replay = argv[++i];
            // Loaded during the parse, so an unreadable replay stops the program before any
            // setting is applied. This exit does not print the usage text.
            if (!InputReplay_Load(out->replay)) return false;
        } else if (std::strcmp(arg, "--capture") == 0 && i + 1 < argc &&
                   out->captureCount < kMostPresentCaptures &&
                   PresentCapture_ParseRequest(argv[i + 1], &out->capture[out->captureCount])) {
            // The request was parsed straight into this slot. The count is tested before the
            // parse, which keeps the index inside the array; a fifth --capture becomes an error.
            ++out->captureCount;
            ++i;
        } else if (std::strcmp(arg, "--frame-size") == 0 && i + 1 < argc &&
                   ParseFrameSize(argv[i + 1], &out->frameWidth, &out->frameHeight)) {
            ++i;
        } else if (std::strcmp(arg, "--screenshot") == 0 && i + 1 < argc &&
                   ParseCount(argv[i + 1], &out->screenShot)) {
            ++i;
        } else if (std::strcmp(arg, "--window") == 0) {
            out->desktop = 1;
        } else if (std::strcmp(arg, "--headless") == 0) {
            out->desktop = 2;
        } else if (std::strcmp(arg, "--capture-audio") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            out->captureAudio = argv[++i];
        } else if (std::strcmp(arg, "--look") == 0 && i + 1 < argc &&
                   ParseLook(argv[i + 1], out->lookEye, out->lookAt)) {
            out->look = true;
            ++i;
        } else if (std::strcmp(arg, "--overview") == 0) {
            out->overview = true;
        } else if (std::strcmp(arg, "--seams") == 0) {
            out->printSeams = true;
        } else if (std::strcmp(arg, "--quiet") == 0) {
            out->quiet = true;
        } else if (std::strcmp(arg, "--frame-profile") == 0) {
            out->frameProfile = true;
        } else if (!framesGiven && ParseCount(arg, &out->frames)) {
            framesGiven = true;
        } else {
            // Names the option, not its value: for "--frame-size 10" the message quotes
            // "--frame-size".
            std::fprintf(stderr, "wyrmfall: unknown or incomplete argument \"%s\"\n", arg);
            Usage();
            return false;
        }
    }
    return true;
}

void CommandLine_Apply(const CommandLine& line) {
    Engine_Options().frameCount = line.frames;
    Engine_Options().quiet = line.quiet;
    Engine_Options().level = line.level;
    PresentCapture_SetRequests(line.capture, line.captureCount);
    // The parse sets both sides together, so a zero width alone means the option was not given and
    // the monitors stay as they are.
    if (line.frameWidth != 0) {
        // A window on a display reads the display's own monitors over this one.
        const win32::RECT monitor = {0, 0, line.frameWidth, line.frameHeight};
        win32::SetMonitors(&monitor, 1);
    }
    Engine_Options().screenShotFrame = static_cast<uint32_t>(line.screenShot);
    Engine_Options().desktop = line.desktop;
    Engine_Options().captureAudio = line.captureAudio;
    Engine_Options().inputReplay = line.replay != nullptr;
    // Both cases are applied, so a line without --look also removes a view set earlier.
    if (line.look)
        (void)CameraServices_SetFixedView(line.lookEye, line.lookAt);
    else
        CameraServices_ClearFixedView();
    CameraServices_SetOverviewOnly(line.overview);
    // Set ahead of the replay line below, which --quiet therefore drops.
    RunReport_SetQuiet(line.quiet);
    RunReport_SetFrameProfile(line.frameProfile);
    FixedStepMode = line.fixedStep;
    FrameLimiter_SetLimit(line.fpsLimit);
    // A refused folder is not fatal: the message goes to standard error and the run goes on.
    if (line.saveDir != nullptr && !EarlyBoot_SetSaveFolder(line.saveDir))
        std::fprintf(stderr, "wyrmfall: the save folder path is too long; the default is used\n");
    if (line.replay != nullptr)
        RunReport_Line("input replay \"%s\": %u events posted to the window by frame", line.replay,
                       InputReplay_Count());
}

int Program_Entry() {
    // Comes first so that a termination signal during start-up is already recorded as a quit
    // request.
    QuitSignals_Install();
    Version_AttachExecutableResource();
    BrxClient_Install();
    // When the gate fails, neither the engine's main function nor ver::shutdown runs, but the
    // shutting-down flag is still set.
    if (!ver::init()) {
        Engine_SetShuttingDown();
        return 0;
    }
    // The container header, the slot headers and the options record carry this build.
    SaveData_SetBuildNumber(ver::getBuildNumber());
    // Holds control for the whole run; what follows is the release after it.
    Engine_Main();
    ver::shutdown();
    Engine_SetShuttingDown();
    return 0;
}

// Gathers what the run left behind; the exit status depends on the heaps and on start-up, not on a
// capture that was missed.
int Program_Finish() {
    PresentCapture_ReportAtExit();
    const RawInputPadCounts input = RawInputPad_Counts();
    RunReport_Line("keyboard-and-mouse pad: %llu key presses, %llu mouse-button presses",
                   static_cast<unsigned long long>(input.keyPresses),
                   static_cast<unsigned long long>(input.buttonPresses));
    // Must precede the summary line, which prints its verdict. Its own findings appear even in a
    // quiet run.
    const uint64_t leaked = RunReport_CheckHeaps();
    size_t seams = 0;
    // Called just for the number of seams, which it writes through the pointer.
    Seam_Table(&seams);
    RunReport_Line("shut down after %u frames; heaps %s; %zu seams stand in for subsystems not built yet "
                   "(wyrmfall --seams lists them)",
                   Engine_FramesRun(), leaked == 0 ? "clean" : "NOT clean", seams);
    // The condition groups as (leaked or failed) ? 1 : 0.
    return leaked != 0 || Engine_StartupFailed() ? 1 : 0;
}
