// What the camera module asks of the rest of the game that it does not build: the camera
// blender and its script-client starts, the behaviour blenders and the UI camera, the dynamic
// camera targets, the world-map camera, the game's pause and suspension, the player for the
// frame's target record, the pause-switch context, a package's Lua state and the script-node
// registry. The game start-up installs real calls or listed seams; tests install doubles. An
// entry left unset does nothing and answers "no": no blender, no player, not paused, nothing
// registered. Main thread.
#pragma once

#include <cstdint>

struct Mat44;
struct Vec4;
struct svrClient;
class svrContextBase;
class wadContext;
class goGameObject;
struct lua_State;

namespace camera {

struct VehicleSample;

class Client;
class State;
struct ControlInput;
struct ControlSubject;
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

/// Steps of the camera update whose code is not built yet: each does nothing until it is.
enum class Unbuilt : uint8_t {
    kAimStep,        // the aim step
    kPlayerServices, // the player's movement flags, nearest hostile, markers and aggression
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
    /// The blender built a state for a submitted camera; `trackToFrame` for a track-to-frame
    /// one (a script's construction settings apply to those).
    void (*stateConstructed)(Client* camera, State* state, bool trackToFrame) = nullptr;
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
    /// The frame's game time step the targets move by (0: they hold still).
    float (*frameTime)() = nullptr;
    /// The player creature's game object (null without a player).
    goGameObject* (*playerObject)() = nullptr;
    /// The player creature's move state (3 and 4: in the air); 0 without one.
    int32_t (*playerMoveState)() = nullptr;

    // The world map.
    void (*updateMapCamera)() = nullptr;
    bool (*mapCameraExists)() = nullptr;

    // The game's state.
    bool (*worldSuspended)() = nullptr;
    bool (*gamePaused)() = nullptr;
    bool (*inPauseMenu)() = nullptr;
    /// The player, its move target and its companion (null when there is no player).
    void (*fillFrameInfo)(TargetFrameInfo* info) = nullptr;

    // The player (null or false while there is none).
    bool (*playerExists)() = nullptr;
    /// Whether the player's soldier has an active camera target this frame.
    bool (*playerHasCameraTarget)() = nullptr;
    /// The world matrix of the player's focus joint.
    bool (*playerFocusMatrix)(Mat44* out) = nullptr;
    /// The world position of the player creature's camera joint.
    bool (*playerCameraJoint)(Vec4* out) = nullptr;
    /// Photo mode is on (the shortening eases nothing, the probe sees every creature).
    bool (*photoModeActive)() = nullptr;
    /// The point of the player's active camera target.
    bool (*playerCameraTargetPoint)(Vec4* out) = nullptr;
    /// The player state filter: movement-state flags, or-ed with 1 near a hostile.
    uint32_t (*playerStateFilter)() = nullptr;
    /// The game is in the front end (the flow quit to the menu).
    bool (*inFrontEnd)() = nullptr;
    /// The camera stick (or mouse) of the player's pad this frame; left at rest without one.
    void (*controlInput)(ControlInput* out) = nullptr;
    /// The player's answers the control update asks (combat situation, lock-on, its own turn
    /// when it rides); the blender has filled the heading and turn of the focus joint.
    void (*controlSubject)(ControlSubject* subject) = nullptr;
    /// A behaviour event to every behaviour client (the camera-ready event 10093).
    void (*broadcastEvent)(int32_t id) = nullptr;
    /// A camera's script client: its start hooks and one update inside a request queue.
    void (*startScriptClient)(svrClient* script) = nullptr;
    void (*unbuilt)(Unbuilt step) = nullptr;
    /// What the hero rides, for the vehicle camera: 0 no camera player, not riding or no mount;
    /// 1 a mount without a vehicle; 2 a vehicle, its sample written (over the frame time dt).
    int32_t (*riddenVehicle)(VehicleSample* out, float dt) = nullptr;
    /// Whether the creature (its game object) is busy for the camera: a combat camera without a
    /// node animation then holds the orientation of its last snap.
    bool (*creatureBusyForCamera)(goGameObject* creature) = nullptr;
    /// The streamed packages that have loaded, in slot order: the one after `after` (null: the
    /// first); null past the last.
    wadContext* (*nextLoadedPackage)(wadContext* after) = nullptr;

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
