#include "gameplay/camera/camera_host.h"

namespace camera {

namespace {

// Every entry set: an unset one does nothing and answers no.
constexpr CameraHost Completed(const CameraHost* given) {
    CameraHost host = given != nullptr ? *given : CameraHost{};
    // Lambdas without captures convert to plain function pointers. A new entry in CameraHost needs
    // its own line here, or Host() would hand out a null pointer.
    if (host.constructBlender == nullptr) host.constructBlender = [] {};
    if (host.updateBlender == nullptr) host.updateBlender = [] {};
    if (host.blenderEndFrameLatch == nullptr) host.blenderEndFrameLatch = [] {};
    if (host.forgetCamera == nullptr) host.forgetCamera = [](Client*) {};
    if (host.stateConstructed == nullptr) host.stateConstructed = [](Client*, State*, bool) {};
    if (host.dropPackage == nullptr) host.dropPackage = [](wadContext*) {};
    if (host.linkScriptClient == nullptr) host.linkScriptClient = [](svrClient*, Client*) {};
    if (host.freePendingBehaviourEntries == nullptr) host.freePendingBehaviourEntries = [] {};
    if (host.startUiBehaviour == nullptr) host.startUiBehaviour = [](float, int32_t, const char*) {};
    if (host.updateUiCamera == nullptr) host.updateUiCamera = [] {};
    if (host.setUpDynamicTargets == nullptr) host.setUpDynamicTargets = [] {};
    if (host.frameTime == nullptr) host.frameTime = [] { return 0.0f; };
    // The return type is spelled out because a lambda returning nullptr would otherwise deduce
    // std::nullptr_t and not convert to this pointer type.
    if (host.playerObject == nullptr) host.playerObject = []() -> goGameObject* { return nullptr; };
    if (host.playerMoveState == nullptr) host.playerMoveState = [] { return int32_t(0); };
    if (host.updateMapCamera == nullptr) host.updateMapCamera = [] {};
    if (host.mapCameraExists == nullptr) host.mapCameraExists = [] { return false; };
    if (host.worldSuspended == nullptr) host.worldSuspended = [] { return false; };
    if (host.gamePaused == nullptr) host.gamePaused = [] { return false; };
    if (host.inPauseMenu == nullptr) host.inPauseMenu = [] { return false; };
    if (host.fillFrameInfo == nullptr) host.fillFrameInfo = [](TargetFrameInfo*) {};
    if (host.createPauseContext == nullptr)
        host.createPauseContext = [](const char*, wadContext*) -> svrContextBase* { return nullptr; };
    if (host.packageLuaState == nullptr)
        host.packageLuaState = [](wadContext*) -> lua_State* { return nullptr; };
    if (host.scriptNodeRegistered == nullptr) host.scriptNodeRegistered = [](const char*) { return false; };
    if (host.registerScriptNode == nullptr)
        host.registerScriptNode = [](const ScriptNodeRegistration&) { return false; };
    if (host.playerExists == nullptr) host.playerExists = [] { return false; };
    if (host.playerHasCameraTarget == nullptr) host.playerHasCameraTarget = [] { return false; };
    if (host.playerFocusMatrix == nullptr) host.playerFocusMatrix = [](Mat44*) { return false; };
    if (host.playerCameraJoint == nullptr) host.playerCameraJoint = [](Vec4*) { return false; };
    if (host.photoModeActive == nullptr) host.photoModeActive = [] { return false; };
    if (host.playerCameraTargetPoint == nullptr) host.playerCameraTargetPoint = [](Vec4*) { return false; };
    // The return type must match exactly: a bare 0 would make the lambda return int, which does
    // not convert.
    if (host.playerStateFilter == nullptr) host.playerStateFilter = [] { return uint32_t{0}; };
    if (host.inFrontEnd == nullptr) host.inFrontEnd = [] { return false; };
    if (host.broadcastEvent == nullptr) host.broadcastEvent = [](int32_t) {};
    if (host.startScriptClient == nullptr) host.startScriptClient = [](svrClient*) {};
    if (host.controlInput == nullptr) host.controlInput = [](ControlInput*) {};
    if (host.controlSubject == nullptr) host.controlSubject = [](ControlSubject*) {};
    if (host.unbuilt == nullptr) host.unbuilt = [](Unbuilt) {};
    if (host.riddenVehicle == nullptr) host.riddenVehicle = [](VehicleSample*, float) { return int32_t{0}; };
    if (host.creatureBusyForCamera == nullptr)
        host.creatureBusyForCamera = [](goGameObject*) { return false; };
    if (host.nextLoadedPackage == nullptr)
        host.nextLoadedPackage = [](wadContext*) -> wadContext* { return nullptr; };
    return host;
}

// constinit has the table filled at compile time, so it is usable even from other files' static
// initialisers; Completed has to stay constexpr for this.
constinit CameraHost g_host = Completed(nullptr);

} // namespace

const CameraHost& Host() {
    return g_host;
}

void CameraHost_Install(const CameraHost* host) {
    g_host = Completed(host);
}

} // namespace camera
