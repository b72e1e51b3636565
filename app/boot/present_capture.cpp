#include "app/boot/present_capture.h"

#include "app/boot/run_report.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/services/presentation/effect_report.h"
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

constexpr long kMostPresents = 100000000;

constinit PresentCaptureState g_capture{};
constinit bool g_levelNoted = false;
char g_capturePath[512] = {};

bool ParseNumber(const char* text, uint32_t* out) {
    if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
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

/// Where the hero stands in the captured present and where the game camera draws it, so a run's
/// pictures can be read against the hero's walk.
void ReportHeroAtCapture(uint32_t frame) {
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (hero == nullptr || hero->gameObject == nullptr) return;
    Mat44 world;
    hero->gameObject->transform.GetWorldMatrix(&world);
    const Vec4 at = world.r[3];
    const ms::LocomotionController* loco = ms::LocomotionController::Find(hero);
    const float speed = loco != nullptr ? loco->GetSpeed() : 0.0f;
    const float target = loco != nullptr ? loco->GetDesiredSpeed() : 0.0f;
    const camera::View* view = camera::GetView(1);
    const Vec4 screen = view != nullptr ? view->WorldToScreenPoint(at) : Vec4_Set(-1.0f, -1.0f, 0.0f, 1.0f);
    RunReport_Line("capture: frame %u: the hero stands at (%.3f, %.3f, %.3f), moving at %.3f m/s (heading "
                   "for %.3f), its feet drawn at (%.3f, %.3f) of the frame",
                   frame, Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at), speed, target, Vec4_GetX(screen),
                   Vec4_GetY(screen));
}

} // namespace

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

uint64_t PresentCapture_NoteLevelUp(PresentCaptureState* state, uint32_t frame, uint64_t present) {
    if (state->levelFrame != 0) return 0;
    state->levelFrame = frame;
    state->levelPresent = present;
    if (!state->request.fromLevel || state->request.count == 0 || state->refused) return 0;
    state->present = present + state->request.count;
    return state->present;
}

size_t PresentCapture_FormatNotWritten(const PresentCaptureState& state, uint64_t presented, bool written,
                                       char* out, size_t capacity) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    if (state.request.count == 0 || state.refused || written) return 0;
    char what[64];
    Describe(state, what, sizeof what);
    int n;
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

void PresentCapture_SetRequest(const PresentCaptureRequest& request) {
    g_capture = PresentCaptureState{};
    g_capture.request = request;
    g_levelNoted = false;
    g_capturePath[0] = '\0';
}

void PresentCapture_Start() {
    PresentCaptureState& c = g_capture;
    if (c.request.count == 0) return;
    char* folder = nullptr;
    if (win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_CREATE, nullptr, &folder) !=
            win32::S_OK ||
        folder == nullptr) {
        RunReport_Line("capture: no save folder (%s); nothing is written", win32::KnownFolderProblem());
        win32::CoTaskMemFree(folder);
        c.refused = true;
        return;
    }
    const int length = c.request.fromLevel ? std::snprintf(g_capturePath, sizeof g_capturePath,
                                                           "%s/capture_level+%u.png", folder, c.request.count)
                                           : std::snprintf(g_capturePath, sizeof g_capturePath,
                                                           "%s/capture_%u.png", folder, c.request.count);
    win32::CoTaskMemFree(folder);
    if (length < 0 || static_cast<size_t>(length) >= sizeof g_capturePath) {
        RunReport_Line("capture: the save folder's path is too long for the capture's; nothing is written");
        g_capturePath[0] = '\0';
        c.refused = true;
        return;
    }
    if (c.request.fromLevel) {
        RunReport_Line(
            "capture: present level+%u (counted from the frame the start level comes up in) goes to "
            "\"%s\"",
            c.request.count, g_capturePath);
        return;
    }
    c.present = c.request.count;
    DxSetPresentCapture(c.present, g_capturePath);
    RunReport_Line("capture: present %u goes to \"%s\"", c.request.count, g_capturePath);
}

void PresentCapture_FrameStep() {
    if (g_capture.present != 0 && DxGetRenderThread().FramesBegun() + 1 == g_capture.present)
        ReportHeroAtCapture(Frame_Number());
    if (g_levelNoted || GameFlow_State().levelStarted == 0) return;
    g_levelNoted = true;
    const GameFlowState& flow = GameFlow_State();
    RunReport_SetSceneStart(flow.levelStartedFrame);
    // This frame has not been handed over yet: its present is the next one begun.
    const uint64_t present = DxGetRenderThread().FramesBegun() + 1;
    const uint64_t armed = PresentCapture_NoteLevelUp(&g_capture, flow.levelStartedFrame, present);
    if (armed != 0) DxSetPresentCapture(armed, g_capturePath);
    if (armed != 0)
        RunReport_Line("frame %u: start level \"%s\" came up; present %llu is the first drawn with it; "
                       "--capture level+%u is present %llu",
                       flow.levelStartedFrame, flow.startLevelName,
                       static_cast<unsigned long long>(present + 1), g_capture.request.count,
                       static_cast<unsigned long long>(armed));
    else
        RunReport_Line("frame %u: start level \"%s\" came up; present %llu is the first drawn with it "
                       "(--capture level+1)",
                       flow.levelStartedFrame, flow.startLevelName,
                       static_cast<unsigned long long>(present + 1));
    // The level's package is "WAD_" + its name.
    char package[sizeof flow.startLevelName + 4];
    std::snprintf(package, sizeof package, "WAD_%s", flow.startLevelName);
    wadServer* wads = wadServer_Get();
    EffectReport_LevelUp(wads != nullptr ? wads->FindContextByName(package) : nullptr);
}

void PresentCapture_ReportAtExit() {
    char line[256];
    if (PresentCapture_FormatNotWritten(g_capture, DxGetRenderThread().FramesPresented(),
                                        DxPresentCaptureWritten(), line, sizeof line) != 0)
        std::printf("wyrmfall: %s\n", line); // a finding: printed in quiet runs too
}
