#include "app/services/presentation/camera_target_services.h"

#include "app/boot/run_report.h"
#include "app/streaming/wad_stream.h"
#include "framework/server/svr_globals.h"
#include "gameplay/camera/camera_dynamic_targets.h"
#include "gameplay/camera/camera_setup.h"
#include "lua/api/world/object_registrations.h"
#include "resources/wad_context.h"

namespace {

bool g_poolTried = false;

int AttachAimAssist(lua_State* L, goGameObject* object, int) {
    return camera::AttachDynamicTarget(L, object);
}

void DetachAimAssist(lua_State* L, goGameObject* object, int) {
    (void)camera::DetachDynamicTargets(L, object);
}

} // namespace

void CameraTargetServices_Install() {
    static const LuaAimAssistServices kAimAssist{&AttachAimAssist, &DetachAimAssist};
    LuaAimAssistServices_Set(&kAimAssist);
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
    svrImmediateScope immediate;
    const int32_t made = camera::CreateDynamicTargetPool(permanent, module.context);
    RunReport_Line("camera: %d of %d dynamic camera targets made in \"%s\"", made,
                   camera::kDynamicTargetCount, permanent->ChunkName());
}

void CameraTargetServices_ShutDown() {
    LuaAimAssistServices_Set(nullptr);
    camera::DestroyDynamicTargetPool();
    g_poolTried = false;
}
