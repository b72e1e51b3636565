/*
 * Connects photo mode to the running game through a table of callbacks. The helpers answer its
 * questions about the camera, collisions, subjects, model visibility and captures from live game
 * state, looking up the player, view and blender afresh on each call and keeping nothing in
 * between. The installer hands that table over, then works in the other direction: it gives the
 * effect kinds, the creature Lua services and the effect clients the functions with which they
 * query photo mode.
 */
#include "app/services/presentation/photo_services.h"
#include "anim/anm_client.h"

#include "app/flow/pause_manager.h"
#include "app/seams.h"
#include "app/services/creatures/effect_clients.h"
#include "core/system/debug_output.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/photo/photo_lua.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "lua/api/creature/lua_creature.h"
#include "platform/input/pad_input_state.h"
#include "platform/time/frame_clock.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_frame.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/ren/lights/ren_light_server.h"
#include "render/streaming/ren_model.h"
#include "script/effects/effect_monitor.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/win32/known_folder.h"
#include "ui/ui_event.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

using S = eSeam;

// Null when there is no player or the player has no creature, so callers must test the result.
goGameObject* PlayerObject() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr && player->creature != nullptr ? player->creature->gameObject : nullptr;
}

// The pivot is settled in layers, each overriding the one before: the view's position, then an
// active hero's position, then the blender's orbit pivot if it has a rank. Fails only when view 1
// is missing. Boom and angle fields without a usable source keep the values the caller put there.
bool GameCamera(photo::GameCamera* out) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr) return false;
    out->world = view->CameraMatrix;
    Vec4_Store(view->CameraMatrix.r[3], out->pivot);
    // The tether holds the camera near the hero when there is one.
    if (goGameObject* hero = PlayerObject(); hero != nullptr && hero->IsActive()) {
        Mat44 world;
        hero->transform.GetWorldMatrix(&world);
        Vec4_Store(world.r[3], out->pivot);
        // Lifts the pivot above the hero's origin: a hero at height 10 gives 11.5.
        out->pivot[1] += 1.5f;
    }
    // The blended camera's orbit: its pivot, boom and the control blocks' angle ranges.
    if (const camera::Blender* blender = camera::Blender_Get()) {
        const camera::Frame& frame = blender->Output();
        if (frame.PivotRank != camera::kPivotRankNone) Vec4_Store(frame.Orbit.Pivot, out->pivot);
        // A zero, negative or non-finite distance is no usable boom, so the caller's value stays.
        if (std::isfinite(frame.Orbit.Distance) && frame.Orbit.Distance > 0.0f)
            out->boom = frame.Orbit.Distance;
        if (frame.OrbitControl.Valid != 0 && std::isfinite(frame.OrbitControl.YawRange.Half)) {
            out->yawCentre = frame.OrbitControl.YawRange.Centre;
            out->yawRange = frame.OrbitControl.YawRange.Half;
        }
        // A half-range of 180 degrees or more covers the whole circle and limits nothing, so it is
        // not passed on: 60 is copied with its centre, 180 leaves both pitch fields alone.
        if (frame.TiltControl.Valid != 0 && std::isfinite(frame.TiltControl.PitchRange.Half) &&
            frame.TiltControl.PitchRange.Half < 180.0f) {
            out->pitchCentre = frame.TiltControl.PitchRange.Centre;
            out->pitchRange = frame.TiltControl.PitchRange.Half;
        }
    }
    // Must follow all the pivot overrides, or the orbit centre would keep a pivot that a later
    // source replaced.
    std::memcpy(out->orbitCentre, out->pivot, sizeof out->orbitCentre);
    Seam(S::kPhotoMode_GameCameraState); // the near radius, the orbit offsets and the follow records
    return true;
}

// Narrows the default filter with the sweep's two masks and casts from start to end. On a miss the
// caller's hit is left untouched.
bool CastSweep(const photo::Sweep& sweep, photo::SweepHit* hit) {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = sweep.masks[0];
    filter.CollidesWith = sweep.masks[1];
    const float from[4] = {sweep.from[0], sweep.from[1], sweep.from[2], 1.0f};
    const float to[4] = {sweep.to[0], sweep.to[1], sweep.to[2], 1.0f};
    const float radius[4] = {sweep.radius, sweep.radius, sweep.radius, sweep.radius};
    collision::QueryHit result;
    result.Clear();
    if (collision::CastFilteredSimple(from, to, radius, &filter, &result) == 0) return false;
    hit->fraction = result.fraction;
    std::memcpy(hit->normal, result.normal, sizeof hit->normal);
    // A hit without a client still returns true with a null object, so null here does not mean a
    // miss.
    hit->object = result.client != nullptr ? result.client->owner : nullptr;
    return true;
}

// Writes at most the first entry, so the result is 0 or 1 whatever the capacity.
int32_t Subjects(photo::Subject* out, int32_t capacity) {
    Seam(S::kPhotoMode_Subjects); // the companion and the enemies of the AI list
    goPlayer* player = goPlayer_Current();
    if (capacity <= 0 || player == nullptr || player->creature == nullptr) return 0;
    out[0] = {player->creature->gameObject, player->creature, photo::kSubjectHero, "hero"};
    return 1;
}

// The visibility byte of the object's render models.
void SetModelsVisible(goGameObject* object, bool visible) {
    // The server's client list can hold other kinds, and the cast to renModel is valid only after
    // the kind test.
    for (goClient* c = object->FirstClient(kRenModelServerId); c != nullptr; c = c->objectLink)
        if (int32_t(c->Kind()) == kRenModelKindModel) static_cast<renModel*>(c)->visible = visible ? 1 : 0;
}

// Visits the clients listed under id 1, leaving out the object itself so that it is never handed
// over as its own child. The next link is read after the visit, so a visitor must not free or
// unlink the client it is given.
void ForEachChild(goGameObject* object, void (*visit)(goGameObject*, void*), void* user) {
    for (goClient* c = object->FirstClient(1); c != nullptr; c = c->objectLink)
        if (c != object) visit(static_cast<goGameObject*>(c), user);
}

bool CaptureFolder(char* out, size_t size) {
    char* pictures = nullptr;
    if (win32::SHGetKnownFolderPath(win32::FOLDERID_Pictures, win32::KF_FLAG_CREATE, nullptr, &pictures) !=
            win32::S_OK ||
        pictures == nullptr) {
        tb::DebugPrintf("PhotoMode: the pictures folder cannot be had (%s)\n", win32::KnownFolderProblem());
        return false;
    }
    const int n = std::snprintf(out, size, "%s/Wyrmfall", pictures);
    // The path has been copied into the caller's buffer by now, so the shell's string can be
    // released before the checks that return early.
    win32::CoTaskMemFree(pictures);
    // snprintf returns the length it wanted, so a cut path is refused: 25 characters need a buffer
    // of at least 26 bytes.
    if (n <= 0 || size_t(n) >= size) return false;
    // An existing folder counts as success, which lets later captures reuse it. mkdir makes one
    // level only, so the pictures folder must already be there; the create flag above asks for
    // that.
    if (::mkdir(out, 0755) != 0 && errno != EEXIST) {
        tb::DebugPrintf("PhotoMode: \"%s\" cannot be made (%s)\n", out, std::strerror(errno));
        return false;
    }
    return true;
}

// The finished frame read back from the back buffer, as the present captures write it.
bool WriteFrame(const char* path) {
    const DxBackBufferTarget* target = DxGetBackBufferTarget(1);
    // Target 1 is preferred; target 0 serves when 1 is absent or has no texture.
    if (target == nullptr || target->texture == nullptr) target = DxGetBackBufferTarget(0);
    if (target == nullptr || target->texture == nullptr) {
        tb::DebugPrintf("PhotoMode: there is no back buffer to read\n");
        return false;
    }
    if (!d3d11::WriteTexturePng(target->texture, path)) {
        tb::DebugPrintf("PhotoMode: \"%s\" was not written (%s)\n", path, std::strerror(errno));
        return false;
    }
    tb::DebugPrintf("PhotoMode: wrote \"%s\"\n", path);
    return true;
}

void PostEffects(float, float, float, float, float) {
    Seam(S::kPhotoMode_PostEffects); // film grain and vignette slots of the post-effect blender
}

} // namespace

void PhotoServices_Install() {
    photo::Host host;
    host.pausedByReason1 = [] { return UiPause_GetReason(1); };
    host.setPauseReason1 = [](bool on) { UiPause_SetReason(1, on); };
    host.worldTimeScale = [] { return WorldTimeFactor; };
    host.setWorldTimeScale = [](float scale) { FrameClock_SetWorldTimeFactor(scale); };
    host.setTimeGroup3Scale = [](float scale) { TimeGroupScales[kTimeGroupUnpaused] = scale; };
    host.frameStep = [] { return FrameStep; };
    host.broadcast = [](int32_t event) { UI_PostEvent(event); };
    host.mainView = [] { return camera::GetView(1); };
    host.gameCamera = &GameCamera;
    host.pad = [] { return PadInput_Player(0); };
    host.sweep = &CastSweep;
    host.subjects = &Subjects;
    host.setModelsVisible = &SetModelsVisible;
    host.forEachChild = &ForEachChild;
    host.particleOneShot = [] { Seam(S::kPhotoMode_ParticleOneShot); };
    host.setFilteringOverride = [](bool, float) { Seam(S::kPhotoMode_RenderSettings); };
    host.setCaptureRendering = [](bool, float, float, float) { Seam(S::kPhotoMode_RenderSettings); };
    // The light server is looked up on each call, and without one the position is dropped.
    host.setEntryCamera = [](const float* position) {
        if (renLightServer* server = renLightServer_Get()) server->SetPhotoModeCamera(position);
    };
    host.postEffects = &PostEffects;
    host.captureFolder = &CaptureFolder;
    host.waitRenderFrame = &Render_WaitCommandsDone;
    host.writeFrame = &WriteFrame;
    photo::PhotoMode_SetHost(&host);
    photo::PhotoModeLua_ClassInit();

    // A reference to the shared hooks: only the three fields set here change.
    fxKindHooks& fx = fxKindHooksRef();
    fx.photoModeActive = &photo::PhotoMode_IsActive;
    fx.photoModeCapturing = &photo::PhotoMode_IsCapturing;
    // Reads the exposure at each call, so a changed setting shows without installing again.
    fx.photoModeExposureOffset = [] { return photo::PhotoMode().exposure; };

    // Starts from the services already installed and changes two of them; starting from an empty
    // struct would lose the rest.
    LuaCreatureServices creatures = LuaCreatureServices_Get();
    creatures.photoModeActive = &photo::PhotoMode_IsActive;
    creatures.setPhotoModeFace = [](goSoldier* creature, int32_t face) {
        // A null creature, or one without an animation client, is ignored.
        if (anmClient* anim = creature != nullptr ? anmClient_OfObject(creature->gameObject) : nullptr)
            (void)anim->SetPhotoModeFace(face);
    };
    LuaCreatureServices_Set(&creatures);

    EffectClients_InstallPhotoMode(
        &photo::PhotoMode_IsActive, [] { return photo::PhotoMode().dynamicFx; },
        &photo::PhotoMode_IsObjectShown);
}
