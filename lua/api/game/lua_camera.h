// The attributes of the "Camera" (and "Player Camera") and "Camera Target" classes over camera
// clients, and the world-map camera's requests. A camera box is a handle box {tag, the client's
// id as a sub-object, offset}; LuaCheckCamera resolves it at every use and accepts only camera
// clients (server 7, kind 0; targets kind 1). Main thread.
//
//   LuaCameraClassesInit();                               // before any VM: rows attached
//   LuaGetRequestQueue(L)->Push(PointAtRequest(target, false));
#pragma once

#include "core/math/vec4.h"
#include "framework/script/lua_class_desc.h"
#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;
class goGameObject;
class Marker;
namespace camera {
class Client;
class Target;
} // namespace camera

constexpr float kLuaCameraFovMin = 1.0f;
constexpr float kLuaCameraFovMax = 165.0f;

/// The camera client a "Camera"/"Player Camera" box at `index` names, or the unbox error.
camera::Client* LuaCheckCamera(lua_State* L, int index);
/// The camera-target client a "Camera Target" box names, or the unbox error.
camera::Target* LuaCheckCameraTarget(lua_State* L, int index);
/// Pushes a handle box of the client in the class ("Camera", "Player Camera", "Camera Target").
void LuaPushCamera(lua_State* L, camera::Client* client, const LuaClassDesc* desc);
void LuaPushCameraTarget(lua_State* L, camera::Target* target);

/// The attribute rows, null-terminated (the classes' tables take them in).
LuaClassFunctionEntry* LuaCameraAttributes_Getters();
LuaClassFunctionEntry* LuaCameraAttributes_Setters();
LuaClassFunctionEntry* LuaCameraTargetAttributes_Getters();
/// Attaches the rows to "Camera", "Player Camera" and "Camera Target" (once).
void LuaCameraClassesInit();

/// What the world-map requests and the lens attribute need of the map screen and the camera
/// clients' driven lens; the app installs them (null: nothing happens there).
struct LuaWorldMapServices {
    /// WorldMap_PointAt: moves (or places, when immediate) the map camera to look at the point.
    void (*pointAt)(Vec4 target, bool immediate);
    /// The object placed for the marker (the map's marker placement), or null.
    goGameObject* (*markerObject)(const Marker* marker);
    /// WorldMap_FindMapLevel: the map level object that shows the package, or null.
    goGameObject* (*findMapLevel)(const char* packageName);
    /// The current world-map camera record; null for none.
    void* (*currentMapCamera)();
    /// Clears the current map camera and the map's two level counts.
    void (*clearMapCamera)();
    /// Whether the client's lens is driven (a blend or a lens animation); its driven field of
    /// view and companion are then set.
    bool (*lensDriven)(camera::Client* client);
    void (*setDrivenLens)(camera::Client* client, float fov, float companion);
};
void LuaWorldMapServices_Set(const LuaWorldMapServices* services);

struct PointAtRequest : RequestWithType<PointAtRequest> {
    PointAtRequest(Vec4 targetIn, bool immediateIn)
        : target(Vec4_WithW(targetIn, 1.0f)), immediate(immediateIn) {}
    void Execute(RequestContext*) override;
    Vec4 target;
    bool immediate;
};

struct PointAtMarkerRequest : RequestWithType<PointAtMarkerRequest> {
    PointAtMarkerRequest(uint64_t markerKeyIn, bool immediateIn)
        : markerKey(markerKeyIn), immediate(immediateIn) {}
    /// The marker's anchor plus its local position through its map level's matrix (y row x 0.2
    /// for "WAD_Msp100_Base"); the anchor alone without a map level; nothing for a gone marker.
    void Execute(RequestContext*) override;
    uint64_t markerKey;
    bool immediate;
};

struct DestroyMapCameraRequest : RequestWithType<DestroyMapCameraRequest> {
    explicit DestroyMapCameraRequest(void* mapCameraIn) : mapCamera(mapCameraIn) {}
    /// Only while that record is still the current map camera.
    void Execute(RequestContext*) override;
    void* mapCamera;
};
