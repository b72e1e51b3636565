// The "Camera" library (the static functions of "Camera") and the instance methods of
// "Camera", "Player Camera" and "Camera Target", over the camera blender (gameplay/camera).
// Most functions act at once; the map camera's point-at functions and a map camera's box going
// post requests. A settings table given to StartCamera waits in the VM's registry subtable
// "_CAMERACONSTRUCTION", keyed by the camera's object id, until the blender builds the camera's
// track-to-frame state (LuaCamera_OnStateConstructed) or the camera goes. Main thread.
//
//   LuaCameraClassesInit();                           // attaches these rows too
//   LuaCameraServices_Set(&services);                 // what the camera system lacks
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
class goGameObject;
namespace camera {
class Client;
class State;
} // namespace camera

constexpr float kLuaCameraAspectRatio = 1.7777778f;
constexpr uint32_t kLuaCameraZonesMax = 64;
constexpr uint32_t kLuaMapCollisionMax = 64;
constexpr uint32_t kLuaCameraPatternMax = 256;
/// Registry subtable of the settings tables StartCamera was given.
constexpr char kLuaCameraConstruction[] = "_CAMERACONSTRUCTION";

/// What the library asks of the game's other systems (the world-map camera, the post pass) and of
/// parts of the camera system not built yet; a null entry does nothing and answers 0 / false /
/// none (the app gives the real calls or lists a seam).
struct LuaCameraServices {
    /// The camera zones that hold the player, in the list's order (may repeat); at most `capacity`.
    uint32_t (*zones)(goGameObject** out, uint32_t capacity);
    /// Depth of field of the post pass: near, far, hyperfocal, circle-of-confusion multiplier.
    bool (*depthOfField)(float out[4]);
    /// Boat steering intent in [0, 1] when the player rides a boat.
    float (*boatIntent)();
    /// Makes the boxed map camera the active one (null clears).
    void (*setMapCamera)(void* mapCamera);
    bool (*mapHasTarget)();
    /// The map camera collision query's objects, sorted by its key.
    uint32_t (*mapCollision)(goGameObject** out, uint32_t capacity);
    /// The map cursor's scale value (1 without a map).
    float (*cursorScale)();
};
void LuaCameraServices_Set(const LuaCameraServices* services);

/// Values scripts read and write through the library and nothing else uses: the camera's motion
/// has no rule for them. Process-wide, saved nowhere (a player camera's pan and tilt are its
/// client's `scriptPan` / `scriptTilt`).
struct LuaCameraScriptState {
    /// Degrees; GetOrbitControlWeight answers it / 180, at most 1.
    float orbitControlWeight = 0.0f;
    /// The zoom transition ZoomSnap resets: both offsets and the blend to 0, the snap flag from
    /// the zoom-snap switch.
    float zoomOffsets[2] = {0.0f, 0.0f};
    float zoomBlend = 0.0f;
    bool zoomSnap = false;
};
LuaCameraScriptState& LuaCamera_ScriptState();

/// Attaches the library's and the methods' rows to the classes (LuaCameraClassesInit calls it).
void LuaCameraLibrary_Attach();

/// The blender built a state for the camera: a track-to-frame state takes its waiting settings
/// table (the record's fields, then "Target" as a dynamic target); any entry for the camera goes.
/// The table is read under a protected call: false (logged, the message in `error`) when it
/// raised ("unexpected argument for Target"). True without a waiting entry.
bool LuaCamera_OnStateConstructed(camera::Client* camera, camera::State* state, bool trackToFrame,
                                  char* error = nullptr, size_t errorSize = 0);
/// The camera goes: its waiting settings table (if any) is dropped.
void LuaCamera_ForgetConstruction(uint64_t cameraId);
/// "Camera"'s "name": its active state's name, else its object's.
int LuaCamera_GetNameAttribute(lua_State* L);
/// Forgets every waiting table of the VM (its registry goes with it): a bare state (no Lua
/// client) calls it before it is closed; a client's VM is never entered once it is gone.
void LuaCamera_ForgetState(lua_State* L);
/// Whether a settings table waits for the camera (tests and reports).
bool LuaCamera_HasConstruction(uint64_t cameraId);

/// `GetOrbitRotationRelative`'s wrap: (rotation - player + 180) folded into [-180, 180).
float LuaCamera_RelativeRotation(float rotation, float playerRotation);

/// "Camera %s ..." checks of SetPan/SetTilt: 0 for a writable player camera (or a type deriving
/// from one), 1 read-only, 2 not a player camera.
int32_t LuaCamera_PanTiltRefusal(camera::Client* camera);
