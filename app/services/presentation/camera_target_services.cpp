/*
 * Connects script requests to the camera's targets and makes the pool of dynamic targets that aim
 * assist draws on. Attach and detach calls go straight to the camera module, while start, stop and
 * weight requests walk the clients of one object and act on each target found there. The pool is
 * made at most once between shutdowns, and only after the camera set-up and the permanent package
 * are in place.
 */
#include "app/services/presentation/camera_target_services.h"

#include "app/boot/run_report.h"
#include "app/streaming/wad_stream.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_dynamic_targets.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_target.h"
#include "lua/api/world/object_registrations.h"
#include "resources/wad_context.h"
#include "script/natives/level_native_bodies.h"

namespace {

// Set just before the pool is made, so a failed or partial creation is not repeated; a call that
// returns early for a missing precondition leaves it false and a later call can still succeed.
bool g_poolTried = false;

int AttachAimAssist(lua_State* L, goGameObject* object, int) {
    return camera::AttachDynamicTarget(L, object);
}

void DetachAimAssist(lua_State* L, goGameObject* object, int) {
    (void)camera::DetachDynamicTargets(L, object);
}

// A null object or one without targets is a silent no-op; clients that are not targets are
// skipped.
template <class F> void ForEachTarget(goGameObject* object, F&& f) {
    if (object == nullptr) return;
    for (goClient* c = object->FirstClient(camera::kServerId); c != nullptr;) {
        goClient* next = c->objectLink; // a deactivation may relink the client
        if (camera::Target* target = camera::TargetOfClient(c)) f(target);
        c = next;
    }
}

} // namespace

void CameraTargetServices_Install() {
    // Static because its address is handed over and must outlive this call.
    static const LuaAimAssistServices kAimAssist{&AttachAimAssist, &DetachAimAssist};
    LuaAimAssistServices_Set(&kAimAssist);
    CameraTargetServices_InstallScriptRequests();
}

void CameraTargetServices_InstallScriptRequests() {
    LevelNativeCameraTargetHooks hooks;
    hooks.start = [](goGameObject* object, float weight) {
        ForEachTarget(object, [weight](camera::Target* t) {
            t->Enable();
            t->BaseWeight = weight;
        });
    };
    hooks.stop = [](goGameObject* object) {
        ForEachTarget(object, [](camera::Target* t) {
            // Only a target the start activated (snap) is deactivated; one already on stays active.
            t->Disable();
            // Written after Disable, so kOff stands whatever state Disable left.
            t->State = camera::Target::kOff;
        });
    };
    hooks.setWeight = [](goGameObject* object, float weight) {
        ForEachTarget(object, [weight](camera::Target* t) { t->BaseWeight = weight; });
    };
    LevelNatives_SetCameraTargetHooks(hooks);
}

void CameraTargetServices_MakePool() {
    if (g_poolTried || camera::DynamicTargetTemplate() != nullptr) return;
    const camera::CameraModule& module = camera::Camera_Module();
    wadContext* permanent = WadStream_PermContext();
    // Made in the permanent package's own object context only: another current context would
    // take the objects with it when its level goes.
    if (!module.setUp || module.context == nullptr || permanent == nullptr ||
        permanent->GetGoContext() == nullptr)
        return;
    g_poolTried = true;
    // Holds until the function returns, so the whole creation runs inside it.
    svrImmediateScope immediate;
    const int32_t made = camera::CreateDynamicTargetPool(permanent, module.context);
    RunReport_Line("camera: %d of %d dynamic camera targets made in \"%s\"", made,
                   camera::kDynamicTargetCount, permanent->ChunkName());
}

void CameraTargetServices_ShutDown() {
    // Unhooked before the pool is destroyed, so scripts cannot attach through this table
    // afterwards.
    LuaAimAssistServices_Set(nullptr);
    camera::DestroyDynamicTargetPool();
    g_poolTried = false;
}
