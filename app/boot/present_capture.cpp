/*
 * Saves chosen presents as PNG pictures in the save folder, numbered from the start of the run or
 * from the frame the start level comes up in. Requests are parsed, stored by
 * PresentCapture_SetRequests, given their paths by PresentCapture_Start, then moved along once a
 * frame by PresentCapture_FrameStep, in that order. The render thread takes one capture at a time,
 * so the code here keeps the queue and hands over the next when the last is finished. Present
 * number 0 means "not known yet" throughout. At exit, what was asked for but not written is
 * listed.
 */
#include "app/boot/present_capture.h"

#include "app/boot/run_report.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/services/presentation/effect_report.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "render/dx11/dx_render_thread.h"
#include "resources/wad_server.h"
#include "shim/win32/known_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Also catches numbers too big for strtol, which come back as the largest long, and keeps accepted
// values within uint32_t.
constexpr long kMostPresents = 100000000;

// One request with its progress. A capture can be done without being written, when its present
// passed first.
struct Capture {
    PresentCaptureState state;
    bool done = false; // written, or its present went by
    bool written = false;
    char path[512] = {};
};
// Only the first g_captureCount entries are in use; g_armed is an index into them, or -1 when
// nothing is armed.
Capture g_captures[kMostPresentCaptures];
constinit int g_captureCount = 0;
constinit int g_armed = -1; // the capture in the render thread's slot
constinit bool g_levelNoted = false;

bool ParseNumber(const char* text, uint32_t* out) {
    // strtol would accept leading spaces and a sign; asking for a digit first refuses " 5", "+5"
    // and "-5", as well as an empty string.
    if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be the number: "54" passes, "54x" stops at the x and is refused.
    if (*end != '\0' || value > kMostPresents) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

/// "present 54" or "level+5 (present 54)"; "level+5" before the level came up.
void Describe(const PresentCaptureState& state, char* out, size_t capacity) {
    if (!state.request.fromLevel)
        std::snprintf(out, capacity, "present %u", state.request.count);
    else if (state.present == 0)
        std::snprintf(out, capacity, "level+%u", state.request.count);
    else
        std::snprintf(out, capacity, "level+%u (present %llu)", state.request.count,
                      static_cast<unsigned long long>(state.present));
}

/// Where the hero stands in the captured present, what its move input asks for and where the game
/// camera draws it, so a run's pictures can be read against the hero's walk.
void ReportHeroAtCapture(uint32_t frame) {
    // Before there is a player or a hero in the world there is nothing to report.
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (hero == nullptr || hero->gameObject == nullptr) return;
    Mat44 world;
    hero->gameObject->transform.GetWorldMatrix(&world);
    // The fourth row of the world matrix holds the position.
    const Vec4 at = world.r[3];
    const ms::LocomotionController* loco = ms::LocomotionController::Find(hero);
    const float speed = loco != nullptr ? loco->GetSpeed() : 0.0f;
    const float target = loco != nullptr ? loco->GetDesiredSpeed() : 0.0f;
    const Vec4 wish = hero->locomotionInput.desiredMove;
    const camera::View* view = camera::GetView(1);
    // Without a camera view the line shows (-1, -1) as the screen position.
    const Vec4 screen = view != nullptr ? view->WorldToScreenPoint(at) : Vec4_Set(-1.0f, -1.0f, 0.0f, 1.0f);
    Vec4 facing;
    hero->GetFacing(&facing);
    RunReport_Line(
        "capture: frame %u: the hero stands at (%.3f, %.3f, %.3f) facing (%.3f, %.3f), moving at "
        "%.3f m/s (heading for %.3f), its move input (%.3f, %.3f) of %.3f at speed class %.2f, its "
        "feet drawn at (%.3f, %.3f) of the frame",
        frame, Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at), Vec4_GetX(facing), Vec4_GetZ(facing), speed,
        target, Vec4_GetX(wish), Vec4_GetZ(wish), Vec4_GetW(wish), hero->locomotionInput.speedClass,
        Vec4_GetX(screen), Vec4_GetY(screen));
}

} // namespace

// Accepts "54" or "level+5" and leaves *out untouched on failure. A plain "0" parses, and
// PresentCapture_SetRequests later drops it; "level+0" is refused here.
bool PresentCapture_ParseRequest(const char* text, PresentCaptureRequest* out) {
    PresentCaptureRequest request;
    if (text != nullptr && std::strncmp(text, "level+", 6) == 0) {
        request.fromLevel = true;
        if (!ParseNumber(text + 6, &request.count) || request.count == 0) return false;
    } else if (!ParseNumber(text, &request.count)) {
        return false;
    }
    *out = request;
    return true;
}

// Turns a level-relative request into a present number, and answers it, or 0 when nothing was
// placed. With the level up in the frame of present 49, level+5 becomes present 54. The first call
// with a non-zero frame counts; later ones change nothing.
uint64_t PresentCapture_NoteLevelUp(PresentCaptureState* state, uint32_t frame, uint64_t present) {
    if (state->levelFrame != 0) return 0;
    state->levelFrame = frame;
    state->levelPresent = present;
    // The level's frame and present are recorded even for requests that need no placing.
    if (!state->request.fromLevel || state->request.count == 0 || state->refused) return 0;
    state->present = present + state->request.count;
    return state->present;
}

// Builds the exit line for a capture that was not written and answers its length without the
// terminator, cut to capacity - 1 if it did not fit. 0 means there is nothing to say: a refused
// capture had its line at start-up.
size_t PresentCapture_FormatNotWritten(const PresentCaptureState& state, uint64_t presented, bool written,
                                       char* out, size_t capacity) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    if (state.request.count == 0 || state.refused || written) return 0;
    char what[64];
    Describe(state, what, sizeof what);
    int n;
    // The order of the cases matters: a level-relative capture still at present 0 never got its
    // number. Otherwise the count decides: present 54 with 40 shown means the run ended first,
    // with 60 shown that the writing failed.
    if (state.request.fromLevel && state.present == 0)
        n = std::snprintf(out, capacity,
                          "capture: %s was not written: the start level never came up (%llu presents)", what,
                          static_cast<unsigned long long>(presented));
    else if (presented < state.present || state.present == 0)
        n = std::snprintf(out, capacity, "capture: %s was not written: the run ended after %llu presents",
                          what, static_cast<unsigned long long>(presented));
    else
        n = std::snprintf(out, capacity, "capture: %s was not written (the reason is on standard error)",
                          what);
    if (n < 0) return 0;
    return static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
}

// Picks the lowest present still ahead, or -1. With presents 90, 54 and 30 and 30 already begun,
// the answer is index 1: a present that has begun is too late to arm. On a tie the earlier request
// wins.
int PresentCapture_NextToArm(const PresentCaptureState* states, const bool* done, int count, uint64_t begun) {
    int next = -1;
    for (int i = 0; i < count; ++i) {
        const PresentCaptureState& c = states[i];
        if (done[i] || c.refused || c.present == 0 || c.present <= begun) continue;
        if (next < 0 || c.present < states[next].present) next = i;
    }
    return next;
}

// Replaces the earlier set of requests. Zero counts take no slot, and requests beyond
// kMostPresentCaptures are ignored.
void PresentCapture_SetRequests(const PresentCaptureRequest* requests, int count) {
    g_captureCount = 0;
    for (int i = 0; i < count && g_captureCount < kMostPresentCaptures; ++i) {
        if (requests[i].count == 0) continue;
        Capture& c = g_captures[g_captureCount++];
        c = Capture{};
        c.state.request = requests[i];
    }
    g_armed = -1;
    g_levelNoted = false;
}

namespace {

/// The first frame the start level is up in: the run report's line, and each level-relative
/// capture placed after the present this frame hands over.
void NoteLevelUp(uint64_t present) {
    g_levelNoted = true;
    const GameFlowState& flow = GameFlow_State();
    RunReport_SetSceneStart(flow.levelStartedFrame);
    RunReport_Line("frame %u: start level \"%s\" came up; present %llu is the first drawn with it "
                   "(--capture level+1)",
                   flow.levelStartedFrame, flow.startLevelName, static_cast<unsigned long long>(present + 1));
    // Placing happens before this frame's ArmNext, so a capture numbered here can be armed at
    // once.
    for (int i = 0; i < g_captureCount; ++i) {
        PresentCaptureState& c = g_captures[i].state;
        if (PresentCapture_NoteLevelUp(&c, flow.levelStartedFrame, present) != 0)
            RunReport_Line("capture: level+%u is present %llu", c.request.count,
                           static_cast<unsigned long long>(c.present));
    }
    // The level's package is "WAD_" + its name.
    char package[sizeof flow.startLevelName + 4];
    // sizeof the name already counts its terminator, so four more bytes hold the prefix exactly.
    std::snprintf(package, sizeof package, "WAD_%s", flow.startLevelName);
    wadServer* wads = wadServer_Get();
    EffectReport_LevelUp(wads != nullptr ? wads->FindContextByName(package) : nullptr);
}

/// The render thread's slot holds one capture: once the armed one is written or its present has
/// been shown, the next is armed. One whose present was begun meanwhile is gone.
void ArmNext() {
    const DxRenderThread& render = DxGetRenderThread();
    if (g_armed >= 0) {
        Capture& armed = g_captures[g_armed];
        armed.written = DxPresentCaptureWritten();
        // While the armed present is neither written nor shown, the slot stays taken and no other
        // capture is looked at.
        if (!armed.written && render.FramesPresented() < armed.state.present) return;
        armed.done = true;
        g_armed = -1;
    }
    PresentCaptureState states[kMostPresentCaptures];
    bool done[kMostPresentCaptures] = {};
    for (int i = 0; i < g_captureCount; ++i) {
        states[i] = g_captures[i].state;
        done[i] = g_captures[i].done;
    }
    // Read once and used for both the check below and the choice after it, so the two agree on
    // which presents are too late.
    const uint64_t begun = render.FramesBegun();
    for (int i = 0; i < g_captureCount; ++i) {
        Capture& c = g_captures[i];
        // Present 0 is a level-relative capture still waiting for its level, not one that went by.
        if (c.done || c.state.refused || c.state.present == 0 || c.state.present > begun) continue;
        c.done = true;
        RunReport_Line("capture: present %llu went by while an earlier capture was being written; \"%s\" "
                       "is not written",
                       static_cast<unsigned long long>(c.state.present), c.path);
    }
    g_armed = PresentCapture_NextToArm(states, done, g_captureCount, begun);
    if (g_armed >= 0) DxSetPresentCapture(g_captures[g_armed].state.present, g_captures[g_armed].path);
}

} // namespace

// Needs the requests to be set already. Gives each capture its path and arms the earliest
// frame-counted one, so that even present 1 can be caught if no frame has begun.
void PresentCapture_Start() {
    if (g_captureCount == 0) return;
    char* folder = nullptr;
    if (win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_CREATE, nullptr, &folder) !=
            win32::S_OK ||
        folder == nullptr) {
        RunReport_Line("capture: no save folder (%s); nothing is written", win32::KnownFolderProblem());
        win32::CoTaskMemFree(folder);
        // Refusing each capture keeps ArmNext from arming one without a path and keeps the exit
        // report from listing it again.
        for (int i = 0; i < g_captureCount; ++i) g_captures[i].state.refused = true;
        return;
    }
    for (int i = 0; i < g_captureCount; ++i) {
        Capture& capture = g_captures[i];
        PresentCaptureState& c = capture.state;
        const int length = c.request.fromLevel
                               ? std::snprintf(capture.path, sizeof capture.path, "%s/capture_level+%u.png",
                                               folder, c.request.count)
                               : std::snprintf(capture.path, sizeof capture.path, "%s/capture_%u.png", folder,
                                               c.request.count);
        // A length equal to the buffer size is already too long, as the terminator needs a byte.
        // Only this capture is refused; the others go on.
        if (length < 0 || static_cast<size_t>(length) >= sizeof capture.path) {
            RunReport_Line(
                "capture: the save folder's path is too long for the capture's; nothing is written");
            capture.path[0] = '\0';
            c.refused = true;
            continue;
        }
        if (c.request.fromLevel) {
            RunReport_Line(
                "capture: present level+%u (counted from the frame the start level comes up in) goes to "
                "\"%s\"",
                c.request.count, capture.path);
            // Its present stays 0 until the level comes up.
            continue;
        }
        c.present = c.request.count;
        RunReport_Line("capture: present %u goes to \"%s\"", c.request.count, capture.path);
    }
    // The paths have been formatted into the captures' own buffers, so the folder string is no
    // longer needed.
    win32::CoTaskMemFree(folder);
    ArmNext();
}

void PresentCapture_FrameStep() {
    // This frame has not been handed over yet: its present is the next one begun.
    const uint64_t present = DxGetRenderThread().FramesBegun() + 1;
    // Comes before the check for captures, so the level's line and the effect report are made in
    // runs without any too.
    if (!g_levelNoted && GameFlow_State().levelStarted != 0) NoteLevelUp(present);
    if (g_captureCount == 0) return;
    ArmNext();
    for (int i = 0; i < g_captureCount; ++i)
        if (g_captures[i].state.present == present && !g_captures[i].done)
            ReportHeroAtCapture(Frame_Number());
}

// No frame step follows the last frame, so the armed capture's result is fetched here first;
// otherwise a picture written at the very end would be listed as missing.
void PresentCapture_ReportAtExit() {
    if (g_armed >= 0) g_captures[g_armed].written = DxPresentCaptureWritten();
    const uint64_t presented = DxGetRenderThread().FramesPresented();
    for (int i = 0; i < g_captureCount; ++i) {
        char line[256];
        if (PresentCapture_FormatNotWritten(g_captures[i].state, presented, g_captures[i].written, line,
                                            sizeof line) != 0)
            std::printf("wyrmfall: %s\n", line); // a finding: printed in quiet runs too
    }
}
