/*
 * Connects the camera system to the game around it: a table of callbacks answers the camera code's
 * questions about pause state, menus and packages, and the remaining functions drive set-up, the
 * frame update, package drops and shutdown. Each frame the display settings go into the shared
 * screen inputs before the views update, and the fade and log lines come after. The weight,
 * position, axis and matrix queries all read view 1 as it stands at the call, so their answers
 * belong to the latest view update.
 */
#include "app/services/camera_services.h"

#include "app/boot/run_report.h"
#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/seams.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_view.h"
#include "platform/options/display_settings.h"
#include "platform/options/options_record.h"
#include "render/fx/fx_seams.h"
#include "render/ren/views/ren_targets.h"
#include "resources/wad_context.h"
#include "ui/ui_frame.h"

namespace {

using S = eSeam;

// Set once the default camera has been logged, so the line appears a single time;
// CameraServices_ShutDown clears it, and a later start reports again.
bool g_overviewReported = false;

svrContextBase* CreatePauseContext(const char* name, wadContext* package) {
    // Paused with the game: the camera's UI behaviour objects move into it while a menu runs.
    return UI_CreateSwitchPauseContext(name, package, false);
}

// The one camera every default view could show: the first default camera of the tuning
// record, reported once the directory finds it by name.
void ReportDefaultCamera(uint32_t frame) {
    if (g_overviewReported) return;
    const char* name = camera::Camera_DefaultCamera(0);
    if (name == nullptr) return;
    const CameraRegistryEntry* entry = CameraRegistry_FindByName(name);
    // Each early return leaves the flag clear, so the lookup repeats every frame until the name,
    // the entry, its camera and its client are all present.
    if (entry == nullptr || entry->camera == nullptr) return;
    const camera::Client* client = camera::Client_Of(entry->camera);
    if (client == nullptr) return;
    g_overviewReported = true;
    RunReport_Line(
        "frame %u: camera '%s' found by name in '%s': %.1f degrees, focal length %.2f mm on a %.3f-inch "
        "film back",
        frame, name, entry->package != nullptr ? entry->package->ChunkName() : "", double(client->GetFov()),
        double(client->GetFocalLength()), double(camera::Camera_FilmBackWidthInches()));
}

void ReportServer(uint32_t frame) {
    camera::Server* server = camera::Server_Get();
    // Silent until the server has counted an update; after that only frames whose number is a
    // multiple of kRunReportFramesPerLine are logged.
    if (server == nullptr || server->updates == 0 || frame % kRunReportFramesPerLine != 0) return;
    uint32_t cameras = 0;
    // Adds up the camera stack of each active context and ignores the stacks of other client
    // kinds: two contexts holding 3 and 1 cameras are logged as 2 contexts with 4 cameras.
    for (int32_t i = 0; i < server->activeContexts.count; ++i)
        cameras += static_cast<camera::Context*>(server->activeContexts.entries[i])
                       ->active.stacks[camera::kClientKindCamera]
                       .Count();
    RunReport_Line(
        "frame %u: camera server: %u updates, %d active contexts with %u cameras, %u visibility waits", frame,
        server->updates, server->activeContexts.count, cameras, camera::Visibility().waits);
}

} // namespace

void CameraServices_Install() {
    camera::CameraHost host;
    host.constructBlender = [] { Seam(S::kCamera_Blender); };
    host.updateBlender = [] { Seam(S::kCamera_Blender); };
    host.blenderEndFrameLatch = [] { Seam(S::kCamera_Blender); };
    host.forgetCamera = [](camera::Client*) { Seam(S::kCamera_Blender); };
    host.dropPackage = [](wadContext*) { Seam(S::kCamera_Blender); };
    host.linkScriptClient = [](svrClient*, camera::Client*) { Seam(S::kCamera_Blender); };
    host.freePendingBehaviourEntries = [] { Seam(S::kCamera_UICamera); };
    host.startUiBehaviour = [](float, int32_t, const char*) {
        // The blend starts only on the blender record "FSE_UI_BEHAVIOUR", which the effect
        // records do not give yet.
        if (fxFindBlenderClient("FSE_UI_BEHAVIOUR", nullptr) != nullptr) Seam(S::kCamera_UICamera);
    };
    host.updateUiCamera = [] { Seam(S::kCamera_UICamera); };
    host.setUpDynamicTargets = [] { Seam(S::kCamera_Targets); };
    host.updateMapCamera = [] { Seam(S::kCamera_MapCamera); };
    host.mapCameraExists = [] {
        Seam(S::kCamera_MapCamera);
        return false;
    };
    // This and the two callbacks below read the globals when they are called, not when they are
    // installed, so a pause or an opened menu shows at the next call without a new install.
    host.worldSuspended = [] { return svrHaltPausable != 0; };
    host.gamePaused = [] { return svrPaused != 0; };
    host.inPauseMenu = [] { return GameFlow_State().inPauseMenu != 0; };
    host.fillFrameInfo = [](camera::TargetFrameInfo*) { Seam(S::kCamera_TargetFrameInfo); };
    host.createPauseContext = &CreatePauseContext;
    host.packageLuaState = [](wadContext*) -> lua_State* { return nullptr; };
    host.scriptNodeRegistered = [](const char*) {
        Seam(S::kCamera_ScriptNodes);
        return false;
    };
    host.registerScriptNode = [](const camera::ScriptNodeRegistration&) {
        Seam(S::kCamera_ScriptNodes);
        return false;
    };
    camera::CameraHost_Install(&host);
}

void CameraServices_CreateViews() {
    // A false result ends here without a log line, so the count below is taken only when this call
    // has made the views.
    if (!camera::View::CreateDefaultViews()) return;
    int32_t views = 0;
    for (camera::View* v = camera::View_ListHead(); v != nullptr; v = v->listNext) ++views;
    RunReport_Line("camera: %d views made (view 1 the main game view)", views);
}

void CameraServices_SetUp(wadContext* permanent) {
    // Runs before the report because the heap size, camera count and globals pointer logged below
    // are read from the module as set-up leaves it.
    camera::Camera_SetUp(permanent);
    const camera::CameraModule& m = camera::Camera_Module();
    RunReport_Line(
        "camera: heap \"CamBlenderDC\" of %u bytes (\"CAM_GlobalsMem\" asks %d), a directory of %u rows, "
        "%u permanent camera%s, \"CAM_Globals\" %s",
        m.heapBytes, camera::Camera_MemInBytes(), CameraRegistry_Get().capacity, m.parmCount,
        m.parmCount == 1 ? "" : "s", m.globals != nullptr ? "found" : "missing: the camera stays idle");
}

void CameraServices_UpdateViews(uint32_t frame, float timeStep) {
    // A reference, so the writes below land in the shared record itself; they have to be done
    // before UpdateViews for the views to work with this frame's settings.
    camera::ScreenInputs& screen = camera::ScreenInputs_Get();
    // Both sides must be non-zero before either is copied. A render size of 1920 by 0 keeps the
    // previous pair, so width and height never come from different sizes.
    if (renRenderWidth() != 0 && renRenderHeight() != 0) {
        screen.width = int32_t(renRenderWidth());
        screen.height = int32_t(renRenderHeight());
    }
    // No wide-screen setting exists: the factor stays 0. An unset screen scale reads 100.
    const OptionsLive& options = Options_Live();
    // A stored 0 means unset and becomes 100, while a stored 90 stays 90.
    screen.screenScaleBase = options.screenScale != 0 ? options.screenScale : 100;
    screen.screenScaleUserOffset = ScreenScale_GetUserOffset();
    screen.horizontalPosition = options.screenOffsetX;
    screen.verticalPosition = options.screenOffsetY;
    camera::UpdateViews();
    camera::ViewFade_Advance(timeStep);
    // The reports come last so that they log the state after this frame's update.
    ReportDefaultCamera(frame);
    ReportServer(frame);
}

void CameraServices_ShutDown() {
    // The cameras shut down first, then the default views go, and the node pool is released once
    // those views no longer exist.
    camera::Camera_ShutDown();
    camera::View::DestroyDefaultViews();
    camera::View_ReleaseNodePool();
    g_overviewReported = false;
}

void CameraServices_DropPackage(wadContext* package) {
    camera::CameraSystem_DropPackage(package);
}

float CameraServices_OnScreenWeight(const float position[4]) {
    // Without view 1 the weight is 0, as for something that does not count on screen. The point's
    // fourth component is forced to 1, so position[3] is never read and the caller may leave it
    // unset.
    const camera::View* view = camera::GetView(1);
    return view != nullptr
               ? view->GetOnScreenWeight(Vec4_Set(position[0], position[1], position[2], 1.0f), 0, 0)
               : 0.0f;
}

bool CameraServices_CameraPosition(float out[4]) {
    const camera::View* view = camera::GetView(1);
    // Needs a current client as well as the view; on false, out is left untouched, so the caller
    // must test the result before using it.
    if (view == nullptr || view->CurrentClient == nullptr) return false;
    // Row 3 of the camera matrix holds the position; w is set to 1 so that the result can be used
    // directly as a point.
    Vec4_Store(Vec4_SetW(view->CameraMatrix.r[3], Vec4_Splat(1.0f)), out);
    return true;
}

bool CameraServices_MainViewAxes(float x[3], float z[3]) {
    const camera::View* view = camera::GetView(1);
    // Asks only for the view, not for a current client, so this can answer true where the position
    // and matrix queries answer false.
    if (view == nullptr) return false;
    const Mat44& m = view->CameraMatrix;
    // Rows 0 and 2 are the x and z axes; the w of each row is dropped, and both arrays need room
    // for three floats.
    x[0] = Vec4_GetX(m.r[0]), x[1] = Vec4_GetY(m.r[0]), x[2] = Vec4_GetZ(m.r[0]);
    z[0] = Vec4_GetX(m.r[2]), z[1] = Vec4_GetY(m.r[2]), z[2] = Vec4_GetZ(m.r[2]);
    return true;
}

bool CameraServices_ActiveCameraMatrix(Mat44* out) {
    const camera::View* view = camera::GetView(1);
    // The matrix is copied whole on success, so later view updates do not change the caller's
    // copy; on false nothing is written.
    if (view == nullptr || view->CurrentClient == nullptr) return false;
    *out = view->CameraMatrix;
    return true;
}
