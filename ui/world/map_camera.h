// The world-map camera: a `tMapCamera` record pans over the map model of "WAD_R_UI" with the
// left stick, zooms with the zoom axis and the mouse wheel, flies to a target on request and
// carries a cursor that snaps to map pieces; every frame a ray from the camera tells the UI
// scripts which pieces it points at ("MapCollisionChangeHook", only on a change). Its update
// is the camera server's step 1. Main thread.
//
//   MapCamera_Set(record);                 // the Lua "SetMapCamera"; null closes the map
//   MapCamera_Update();                    // every frame (camera::Host::updateMapCamera)
//   MapCamera_SetCursorTarget(point, false);
#pragma once

#include "ui/world/marker_records.h"
#include "ui/world/world_hooks.h"

#include "core/math/mat44.h"

#include <cstddef>
#include <cstdint>

class goGameObject;

constexpr int32_t kMapRayHits = 64;
constexpr int32_t kMapCollisionObjects = 256;

struct MapCameraState {
    tMapCamera* record = nullptr;
    goGameObject* cameraObject = nullptr;
    goGameObject* cursorObject = nullptr;
    goGameObject* collision[kMapCollisionObjects] = {};
    int32_t collisionCount = 0;
    MapRayHit hits[kMapRayHits] = {};
    int32_t hitCount = 0;
    goGameObject* previousHits[kMapRayHits] = {};
    int32_t previousHitCount = 0;
    float previousStickX = 0, previousStickY = 0;
    float zoomSteps = 0;
    bool flying = false;
    float startX = 0, startZ = 0, targetX = 0, targetZ = 0, startZoom = 0, distance = 0, progress = 0;
    bool cameraJustSet = false, dragStarted = false, snapNow = false;
    float mapScale = 1;
    Mat44 cameraMatrix = Mat44_Identity();
    bool extraCast = false; // the cast with filter 0 before the one with filter 7
    // The map-menu camera's vector: zero until a menu sets it.
    float menuVector[4] = {0, 0, 0, 0};
    float dragX = 0, dragY = 0;
    goGameObject* playerMarker = nullptr;
    int32_t headingJoint = -1, pitchJoint = -1;
};
MapCameraState& MapCamera_State();

void MapCamera_Set(tMapCamera* record);
bool MapCamera_IsActive();
/// The active record's name is "MapMenuCam" (any case).
bool MapCamera_IsMapMenu();
void MapCamera_Update();
void MapCamera_SetCursorTarget(const Vec4& point, bool immediately);
bool MapCamera_IsFlying();
void MapCamera_AddZoomSteps(float steps);
void MapCamera_RequestSnap();
/// The object's collision appended (itself and its children, through the hook's list).
void MapCamera_AddCollisionTree(goGameObject* object);
bool MapCamera_RemoveObject(goGameObject* object);
/// Stores 8 / zoom (a zoom of 0 leaves the scale unchanged) and returns it.
float MapCamera_SetMapScale(float zoom);
float MapCamera_GetMapScale();
/// The travel time of a flight of that planar distance: max(distance × 0.5, 0.75).
float MapCamera_FlightTime(float distance);
/// The hit list of the last ray (nearest first).
int32_t MapCamera_CastRay(const Vec4& from, const Vec4& to, int32_t filter, MapRayHit* out, int32_t capacity);
/// Dragging over empty space moves the map in the plane y = 0: the ray points of the two mouse
/// positions (origins and directions in world space) given by the caller's unprojection.
void MapCamera_DragRays(const Vec4& fromOrigin, const Vec4& fromDirection, const Vec4& toOrigin,
                        const Vec4& toDirection);
/// The snap pull of a cursor at `cursor` towards the nearest of `targets` (screen units), with
/// the stick (x, negated y): (x, z) of the offset, zero when no target lies within
/// (8 / zoom) x 0.06 or the stick is pushed.
void MapCamera_SnapOffset(const float cursor[2], const float (*targets)[2], int32_t count, float zoom,
                          float aspect, const float stick[2], float strength, float out[2]);
/// The first collision-list object whose name (or its name after the prefix) is the package
/// name's rest or seg, or whose name after its first "_" is the package name or seg (any case).
goGameObject* Map_FindPiece(const char* packageName);
/// The matrix (point) through the piece's world matrix; identity (zero) without a piece.
Mat44 Map_WorldToMap(const char* packageName, const Mat44& matrix);
Vec4 Map_WorldPointToMap(const char* packageName, const Vec4& point);
/// The player's matrix on the map; identity without a player or piece.
Mat44 Map_PlayerTransform();
/// The marker object and its joints; false with the script error text (in `error`) for a joint
/// name the object does not have.
bool MapPlayerMarker_Set(goGameObject* object, const char* headingJoint, const char* pitchJoint, char* error,
                         size_t errorSize);
void MapPlayerMarker_Update();
/// The pitch joint's angle about z from the rows of the player's map matrix.
float MapPlayerMarker_PitchAngle(const Mat44& m);
constexpr const char kMapMarkerJointError[] =
    "No joint %s on GameObject %s. Perhaps you need the keepjoint flag.";
/// `Map_WorldToMap`'s piece matrix rule: for "WAD_Msp100_Base" the second row × 0.2.
Mat44 Map_PieceMatrix(const char* packageName, const Mat44& pieceWorld);
/// The name parts `Map_FindPiece` compares: rest and seg (at most 127 characters).
void Map_PieceNames(const char* packageName, char* rest, char* seg, int32_t size);
