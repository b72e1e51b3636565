// What the camera module asks of the rest of the game that it does not build: the camera
// blender and its script-client starts, the behaviour blenders and the UI camera, the dynamic
// camera targets, the world-map camera, the game's pause and suspension, the player for the
// frame's target record, the pause-switch context, a package's Lua state and the script-node
// registry. The game start-up installs real calls or listed seams; tests install doubles. An
// entry left unset does nothing and answers "no": no blender, no player, not paused, nothing
// registered. Main thread.
#pragma once

#include <cstdint>

struct svrClient;
class svrContextBase;
class wadContext;
class goGameObject;
struct lua_State;

namespace camera {

class Client;
struct TargetFrameInfo;

/// A script node the camera registers: its name and callbacks (the node framework's shape).
struct ScriptNodeRegistration {
    const char* name;
    void (*start)(void* node);
    void (*update)(void* node);
    void (*stop)(void* node);
    void (*reset)(void* node);
    uint32_t instanceBytes;
};

struct CameraHost {
    // The camera blender (its submissions, stack and frame update).
    void (*constructBlender)() = nullptr;
    void (*updateBlender)() = nullptr;
    /// The blender's end-of-frame latch on a frame it does not advance.
    void (*blenderEndFrameLatch)() = nullptr;
    /// A camera client goes: the blender forgets it as its output camera and drops its active
    /// entries and submissions.
    void (*forgetCamera)(Client* camera) = nullptr;
    /// A package goes: the blender's requests and states of it.
    void (*dropPackage)(wadContext* package) = nullptr;
    /// A camera's script client was made: its back link to the camera and its start.
    void (*linkScriptClient)(svrClient* script, Client* camera) = nullptr;

    // Behaviour blenders and the UI camera.
    /// The pending entries of the "CameraBehaviour" blender are freed (a frame without blending).
    void (*freePendingBehaviourEntries)() = nullptr;
    /// Starts the blend of the blender client "FSE_UI_BEHAVIOUR" (time, the client's parameter
    /// word, value, source name) when that client exists.
    void (*startUiBehaviour)(float time, int32_t value, const char* source) = nullptr;
    void (*updateUiCamera)() = nullptr;

    // Camera targets.
    void (*setUpDynamicTargets)() = nullptr;

    // The world map.
    void (*updateMapCamera)() = nullptr;
    bool (*mapCameraExists)() = nullptr;

    // The game's state.
    bool (*worldSuspended)() = nullptr;
    bool (*gamePaused)() = nullptr;
    bool (*inPauseMenu)() = nullptr;
    /// The player, its move target and its companion (null when there is no player).
    void (*fillFrameInfo)(TargetFrameInfo* info) = nullptr;

    // Set-up.
    /// Makes the pause-switch context of that name in the package.
    svrContextBase* (*createPauseContext)(const char* name, wadContext* package) = nullptr;
    lua_State* (*packageLuaState)(wadContext* package) = nullptr;
    /// Whether the script-node registry holds the name; registers a node (false when refused).
    bool (*scriptNodeRegistered)(const char* name) = nullptr;
    bool (*registerScriptNode)(const ScriptNodeRegistration& node) = nullptr;
};

/// The installed host; every entry callable (unset entries do nothing and answer no or null).
const CameraHost& Host();
/// Installs a copy; null restores the empty host.
void CameraHost_Install(const CameraHost* host);

} // namespace camera
