/*
 * Moves the map camera described by a tMapCamera record and relates world positions to the pieces
 * of the map. MapCamera_Set chooses the record; each MapCamera_Update then reads input, advances a
 * flight or the stick movement, applies limits and cursor snapping, writes the result back to the
 * record and casts a ray to find what the cursor is over. Targets and drags change the record or
 * the flight state between updates. The remaining functions match package names to map pieces,
 * transform through a piece's matrix and place the player marker. All of them share g_map and
 * reach the engine through optional hooks.
 */
#include "ui/world/map_camera.h"

#include "ui/world/marker_records.h"

#include "core/text/string_hash.h"
#include "gameplay/camera/camera_frame.h"
#include "ui/ui_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

MapCameraState g_map;

float Step() {
    const WorldUiHooks& h = WorldUi();
    return h.frameTimeStep != nullptr ? h.frameTimeStep() : UI_FrameTimeStep();
}

void Arrived() {
    const WorldUiHooks& h = WorldUi();
    if (h.luaCall != nullptr) h.luaCall("EVT_MAPCURSOR_ARRIVED_AT_TARGET");
}

// With lo above hi the result is hi, whereas std::clamp has undefined behaviour for such limits.
float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

// sqrt(|k|)^(60 dt): 0 for no input, so the carried velocity stops at once.
float Carry(float k, float dt) {
    // Not just a shortcut: pow(0, 0) is 1, so a zero time step would otherwise keep the velocity.
    // For k = 0.25 the factor is 0.5 at 1/60 s and 0.25 at 1/30 s, the same decay per second; full
    // input gives 1.
    if (k == 0.0f) return 0.0f;
    return std::pow(std::sqrt(std::fabs(k)), 60.0f * dt);
}

Mat44 Rotation(const tMapCamera& r) {
    const Mat44 angles = camera::AnglesToMatrix(r.Pitch, r.Yaw, r.Roll);
    const Mat44 tilt = camera::AnglesToMatrix(-90.0f, 0.0f, 0.0f);
    Mat44 out;
    // The result is the middle argument. Callers use row 2 as the direction from the ground point
    // back to the camera, so the view runs along its negative.
    Mat44::Mul(angles, out, tilt);
    return out;
}

// x and z name the point on the plane y = 0 that the camera looks at, and zoom is the distance
// from it along the view.
Vec4 PositionOf(const Mat44& rotation, float x, float z, float zoom) {
    return Vec4_WithW(Vec4_Add(Vec4_Set(x, 0, z, 0), Vec4_Scale(rotation.r[2], zoom)), 1.0f);
}

// Compares objects in hit order, so two objects that swap places count as a change, while a new
// distance to the same object does not.
bool HitsChanged() {
    if (g_map.hitCount != g_map.previousHitCount) return true;
    for (int32_t i = 0; i < g_map.hitCount; ++i)
        if (g_map.hits[i].object != g_map.previousHits[i]) return true;
    return false;
}

} // namespace

MapCameraState& MapCamera_State() {
    return g_map;
}

void MapCamera_Set(tMapCamera* record) {
    // 1.
    if (record == g_map.record) return;
    g_map.collisionCount = 0;
    // Clearing the previous count as well makes the first hits under the new record count as a
    // change.
    g_map.hitCount = g_map.previousHitCount = 0;
    if (record == nullptr) {
        g_map.record = nullptr;
        g_map.cameraObject = g_map.cursorObject = nullptr;
        g_map.flying = false;
        return;
    }
    // 2.
    const WorldUiHooks& h = WorldUi();
    // Keeps cursor snapping off for the first update with this record.
    g_map.cameraJustSet = true;
    g_map.record = record;
    g_map.cameraObject = h.mapCameraObject != nullptr && record->Name != nullptr
                             ? h.mapCameraObject(StringHash64NoCase(record->Name))
                             : nullptr;
    // 3.
    if (record->CollisionRoot != nullptr && h.mapObjectsNamed != nullptr)
        g_map.collisionCount =
            h.mapObjectsNamed(record->CollisionRoot, g_map.collision, kMapCollisionObjects);
    // Keeps the hook's answer within the array, as later loops index by this count.
    g_map.collisionCount = std::clamp(g_map.collisionCount, 0, kMapCollisionObjects);
    // 4.
    g_map.cursorObject = nullptr;
    // The cursor object is looked up for records that move or scale it; otherwise the pointer
    // stays null and Update leaves the cursor alone.
    if ((record->DetachCursorFromCamera != 0 || record->ScaleMapCursorBasedOnZoom != 0) &&
        record->CursorGOName != nullptr && h.mapCursorObject != nullptr)
        g_map.cursorObject = h.mapCursorObject(record->CursorGOName);
}

bool MapCamera_IsActive() {
    return g_map.record != nullptr;
}

bool MapCamera_IsMapMenu() {
    return g_map.record != nullptr && g_map.record->Name != nullptr &&
           strcasecmp(g_map.record->Name, "MapMenuCam") == 0;
}

bool MapCamera_IsFlying() {
    return g_map.flying;
}

// Steps add up between updates, and the next update uses them all at once.
void MapCamera_AddZoomSteps(float steps) {
    g_map.zoomSteps += steps;
}

void MapCamera_RequestSnap() {
    g_map.snapNow = true;
}

// Silently ignored once the array is full. An object can be listed twice; MapCamera_RemoveObject
// takes out every copy.
void MapCamera_AddCollisionTree(goGameObject* object) {
    if (object == nullptr || g_map.collisionCount >= kMapCollisionObjects) return;
    g_map.collision[g_map.collisionCount++] = object;
}

bool MapCamera_RemoveObject(goGameObject* object) {
    bool removed = false;
    for (int32_t i = 0; i < g_map.collisionCount;) {
        if (g_map.collision[i] == object) {
            // The last entry fills the gap, so the index stays put to examine it next. The array's
            // order changes, which can alter which piece Map_FindPiece meets first.
            g_map.collision[i] = g_map.collision[--g_map.collisionCount];
            removed = true;
        } else {
            ++i;
        }
    }
    for (int32_t i = 0; i < g_map.hitCount;) {
        if (g_map.hits[i].object == object) {
            // The swap may break the order by distance until the next update casts again.
            g_map.hits[i] = g_map.hits[--g_map.hitCount];
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

float MapCamera_SetMapScale(float zoom) {
    // Zoom 8 gives scale 1 and zoom 16 gives 0.5; zoom 0 keeps the previous scale.
    if (zoom != 0.0f) g_map.mapScale = 8.0f / zoom;
    return g_map.mapScale;
}

float MapCamera_GetMapScale() {
    return g_map.mapScale;
}

// Half a second per unit, but at least 0.75: a distance of 1 takes 0.75 s and one of 10 takes 5 s.
float MapCamera_FlightTime(float distance) {
    return std::max(distance * 0.5f, 0.75f);
}

int32_t MapCamera_CastRay(const Vec4& from, const Vec4& to, int32_t filter, MapRayHit* out,
                          int32_t capacity) {
    const WorldUiHooks& h = WorldUi();
    if (h.mapCastRay == nullptr || capacity <= 0) return 0;
    // The count is limited to what out can hold, so the sort stays inside the array. The stable
    // sort keeps the hook's order among equal fractions.
    const int32_t n = std::clamp(h.mapCastRay(from, to, filter, out, std::min(capacity, kMapRayHits)), 0,
                                 std::min(capacity, kMapRayHits));
    std::stable_sort(out, out + n,
                     [](const MapRayHit& a, const MapRayHit& b) { return a.fraction < b.fraction; });
    return n;
}

void MapCamera_SetCursorTarget(const Vec4& point, bool immediately) {
    tMapCamera* r = g_map.record;
    if (r == nullptr) return;
    // On the skill tree the point is taken as it is, and immediately has no effect. The flight
    // step of Update leaves such records alone.
    if (r->OnSkillTree != 0) {
        g_map.targetX = Vec4_GetX(point);
        g_map.targetZ = Vec4_GetZ(point);
        g_map.startX = r->HorizontalPosition;
        g_map.startZ = r->VerticalPosition;
        g_map.startZoom = r->ZoomPosition;
        g_map.progress = 0;
        g_map.flying = true;
        return;
    }
    // Points without a positive W are refused, among them the zero vector Map_WorldPointToMap
    // gives when it finds no piece. Writing the test this way also refuses NaN.
    if (!(Vec4_GetW(point) > 0)) return;
    const Mat44 rotation = Rotation(*r);
    const Vec4 view = Vec4_Neg(rotation.r[2]);
    const float vy = Clamp(Vec4_GetY(view), -1.0f, 1.0f);
    // Slides a raised point along the view onto the plane y = 0, where the camera's x and z are
    // measured. Example: looking 45 degrees down, the tangent is -1, so a point at height 2 gives
    // along = -2 and the target lies 2 units further in the view's horizontal direction.
    const float along = std::tan(std::acos(vy)) * Vec4_GetY(point);
    const float hx = Vec4_GetX(view), hz = Vec4_GetZ(view);
    const float hl = std::sqrt(hx * hx + hz * hz);
    float x = Vec4_GetX(point), z = Vec4_GetZ(point);
    // Looking straight down there is no horizontal direction to divide by, and x and z are already
    // right.
    if (hl > 0 && std::isfinite(along)) {
        x -= hx / hl * along;
        z -= hz / hl * along;
    }
    // Places the record without a flight, so Arrived is not called; the camera object follows at
    // the next update.
    if (immediately) {
        r->HorizontalPosition = x;
        r->VerticalPosition = z;
        r->HeightOffset = 0;
        r->HorizontalVelocity = r->VerticalVelocity = r->ZoomVelocity = 0;
        r->ZoomPosition = 6;
        g_map.flying = false;
        return;
    }
    // Starts from where the record is now, so a new target during a flight continues from the
    // point reached.
    g_map.startX = r->HorizontalPosition;
    g_map.startZ = r->VerticalPosition;
    g_map.startZoom = r->ZoomPosition;
    g_map.targetX = x;
    g_map.targetZ = z;
    g_map.distance =
        std::sqrt((x - g_map.startX) * (x - g_map.startX) + (z - g_map.startZ) * (z - g_map.startZ));
    g_map.progress = 0;
    g_map.flying = true;
}

void MapCamera_Update() {
    tMapCamera* r = g_map.record;
    if (r == nullptr) return;
    const WorldUiHooks& h = WorldUi();
    const float dt = Step();
    // 1.
    MapPlayerMarker_Update();
    // 2.
    float stickX = 0, stickY = 0, zoomAxis = 0;
    if (h.mapInputs != nullptr) h.mapInputs(&stickX, &stickY, &zoomAxis);
    // Three zoom steps count as 0.3 of axis input.
    float zoomInput = g_map.zoomSteps * 0.1f + zoomAxis;
    g_map.zoomSteps = 0;
    // 3.
    if (g_map.flying && std::sqrt(stickX * stickX + stickY * stickY) > 0.6f) {
        // Cleared before the callback, so a flight the callback starts is not cancelled here. A
        // flight broken off by the stick is reported as arrived as well.
        g_map.flying = false;
        Arrived();
    }
    float x = r->HorizontalPosition, z = r->VerticalPosition, zoom = r->ZoomPosition;
    // 4.
    if (g_map.flying && r->OnSkillTree == 0) {
        const float t = MapCamera_FlightTime(g_map.distance);
        g_map.progress = std::min(g_map.progress + dt / t, 1.0f);
        const float p = g_map.progress;
        // Eases in and out: progress 0.25 gives 0.156, 0.5 gives 0.5, and 1 gives 1.
        const float w = (3.0f - 2.0f * p) * p * p;
        x = g_map.startX + w * (g_map.targetX - g_map.startX);
        z = g_map.startZ + w * (g_map.targetZ - g_map.startZ);
        const float v = g_map.startZoom + w * (6.0f - g_map.startZoom);
        const float span = std::fabs(r->MaxUp - r->MaxDown);
        // Zoom heads for 6 plus a share of the way to MaxOut that grows with flight time. With
        // MaxOut 20, span 50 and a flight of 5 s it ends at 6 + 14 * 0.1 = 7.4. Step 5 still
        // limits it to MaxIn and MaxOut.
        zoom = span > 0 ? v + w * (r->MaxOut - v) * t / span : v;
        if (g_map.progress >= 1.0f) {
            g_map.progress = 0;
            g_map.flying = false;
            Arrived();
            // Without input the steps below add no movement and drop the carried velocities, so
            // the camera rests on the target.
            stickX = stickY = zoomInput = 0;
        }
    }
    // 5.
    const float kx = Clamp(stickX, -1, 1), kz = Clamp(-stickY, -1, 1), kzoom = Clamp(-zoomInput, -1, 1);
    // Stick movement is added to the position and not to the stored velocity, which this function
    // can just reduce.
    const float vx = r->HorizontalVelocity * Carry(kx, dt);
    // Speed grows with distance: zoom 10, scale 0.1, control speed 5 and full stick for 0.1 s move
    // 10 * 0.1 * 5 * 0.1 = 0.5 units. zoom here is still the value before this frame's zoom input.
    x = Clamp(x + (vx + zoom * r->ZoomSpeedScale * r->HorizontalControlSpeed * kx) * dt, r->MaxLeft,
              r->MaxRight);
    const float vz = r->VerticalVelocity * Carry(kz, dt);
    // MaxUp is the lower limit of z and MaxDown the upper one.
    z = Clamp(z + (vz + zoom * r->ZoomSpeedScale * r->VerticalControlSpeed * kz) * dt, r->MaxUp, r->MaxDown);
    const float vzoom = r->ZoomVelocity * Carry(kzoom, dt);
    zoom = Clamp(zoom + (vzoom + kzoom * r->ZoomControlSpeed) * dt, r->MaxIn, r->MaxOut);
    // 6.
    const Mat44 rotation = Rotation(*r);
    Vec4 position = PositionOf(rotation, x, z, zoom);
    // 7.
    if (r->CursorSnap_Enabled != 0 && r->OnSkillTree == 0 && !g_map.flying && !g_map.cameraJustSet &&
        !g_map.dragStarted && h.mapSnapTargets != nullptr) {
        float targets[kMapCollisionObjects][2];
        const int32_t n =
            std::clamp(h.mapSnapTargets(targets, kMapCollisionObjects), 0, kMapCollisionObjects);
        // Targets are measured relative to the cursor, which therefore sits at the origin.
        const float cursor[2] = {0, 0};
        const float stick[2] = {stickX, -stickY};
        float offset[2];
        MapCamera_SnapOffset(cursor, targets, n, zoom,
                             h.screenAspect != nullptr ? h.screenAspect() : 16.0f / 9.0f, stick,
                             r->CursorSnap_Strength, offset);
        x += offset[0];
        z += offset[1];
        // The offset moved the ground point, so the position is worked out again before the matrix
        // and the ray use it.
        position = PositionOf(rotation, x, z, zoom);
    }
    // 8.
    if (r->OnSkillTree == 0) {
        MapCamera_SetMapScale(zoom);
        if (g_map.cursorObject != nullptr && zoom != 0.0f && h.setLocalMatrix != nullptr) {
            // The inverse of the zoom distance, so the cursor shrinks as the camera comes nearer
            // to zoom's upper range and grows close in.
            const float s = 8.0f / zoom;
            Mat44 m = Mat44_Identity();
            m.r[0] = Vec4_Set(s, 0, 0, 0);
            m.r[1] = Vec4_Set(0, s, 0, 0);
            m.r[2] = Vec4_Set(0, 0, s, 0);
            h.setLocalMatrix(g_map.cursorObject, m);
        }
    }
    // 9.
    g_map.cameraMatrix = rotation;
    g_map.cameraMatrix.r[3] = position;
    if (g_map.cameraObject != nullptr && h.setLocalMatrix != nullptr)
        h.setLocalMatrix(g_map.cameraObject, g_map.cameraMatrix);
    // Everything above worked on local copies; here the record receives the limited and snapped
    // values that the next update starts from.
    r->HorizontalPosition = x;
    r->VerticalPosition = z;
    r->ZoomPosition = zoom;
    r->HorizontalVelocity = vx;
    r->VerticalVelocity = vz;
    r->ZoomVelocity = vzoom;
    // 10. (the detached cursor moves like the camera, within its limits)
    if (r->DetachCursorFromCamera != 0) {
        r->CursorPosition_H = Clamp(r->CursorPosition_H + kx * r->CursorSpeed * dt, r->CursorPosition_H_Min,
                                    r->CursorPosition_H_Max);
        r->CursorPosition_V = Clamp(r->CursorPosition_V + kz * r->CursorSpeed * dt, r->CursorPosition_V_Min,
                                    r->CursorPosition_V_Max);
        g_map.snapNow = false;
    }
    // 11.
    g_map.cameraJustSet = false;
    g_map.previousStickX = stickX;
    g_map.previousStickY = stickY;
    // Cleared ahead of the early return, so without collision objects no old hits remain.
    g_map.hitCount = 0;
    // 12.
    if (g_map.collisionCount == 0) return;
    // The ray runs 20 units along the view, so a fraction of 0.5 lies 10 units from the camera.
    const Vec4 to = Vec4_WithW(Vec4_Sub(position, Vec4_Scale(rotation.r[2], 20.0f)), 1.0f);
    int32_t n = 0;
    if (g_map.extraCast) n = MapCamera_CastRay(position, to, 0, g_map.hits, kMapRayHits);
    const int32_t first = n;
    // The second cast gets the space the first left over; with none left MapCamera_CastRay answers
    // 0. Both casts use the same end points, which makes their fractions comparable.
    n += MapCamera_CastRay(position, to, 7, g_map.hits + n, kMapRayHits - n);
    g_map.hitCount = n;
    // Each cast's hits come sorted; merging keeps the first cast's ahead on equal fractions.
    std::inplace_merge(g_map.hits, g_map.hits + first, g_map.hits + n,
                       [](const MapRayHit& a, const MapRayHit& b) { return a.fraction < b.fraction; });
    if (!HitsChanged()) return;
    // Saved before the callback, so the same hits are reported once.
    g_map.previousHitCount = n;
    for (int32_t i = 0; i < n; ++i) g_map.previousHits[i] = g_map.hits[i].object;
    if (h.mapCollisionChanged != nullptr) h.mapCollisionChanged(g_map.hits, n);
}

// Shifts the map so that the grabbed point stays under the pointer. If the point grabbed has x = 3
// and the new ray crosses its height at x = 5, the position moves by -2. Limits are applied by the
// next update.
void MapCamera_DragRays(const Vec4& fromOrigin, const Vec4& fromDirection, const Vec4& toOrigin,
                        const Vec4& toDirection) {
    tMapCamera* r = g_map.record;
    if (r == nullptr || r->OnSkillTree != 0) return;
    // The grab point: the map's nearest hit, else the ray's crossing of y = 0.
    const float fy = Vec4_GetY(fromDirection);
    MapRayHit hits[kMapRayHits];
    const Vec4 far = Vec4_WithW(Vec4_Add(fromOrigin, Vec4_Scale(fromDirection, 1000.0f)), 1.0f);
    const int32_t n = g_map.collisionCount > 0 ? MapCamera_CastRay(fromOrigin, far, 7, hits, kMapRayHits) : 0;
    Vec4 grab;
    if (n > 0) {
        grab = Vec4_Add(fromOrigin, Vec4_Scale(Vec4_Sub(far, fromOrigin), hits[0].fraction));
    } else {
        // A nearly level ray does not meet the plane at a usable distance, and the division below
        // would blow up.
        if (std::fabs(fy) < 1e-6f) return;
        grab = Vec4_Add(fromOrigin, Vec4_Scale(fromDirection, -Vec4_GetY(fromOrigin) / fy));
    }
    const float ty = Vec4_GetY(toDirection);
    if (std::fabs(ty) < 1e-6f) return;
    // The second ray is cut at the height of the grabbed point, not at y = 0, so dragging a raised
    // piece does not slip.
    const float t = (Vec4_GetY(grab) - Vec4_GetY(toOrigin)) / ty;
    const Vec4 crossing = Vec4_Add(toOrigin, Vec4_Scale(toDirection, t));
    r->HorizontalPosition += Vec4_GetX(grab) - Vec4_GetX(crossing);
    r->VerticalPosition += Vec4_GetZ(grab) - Vec4_GetZ(crossing);
}

void MapCamera_SnapOffset(const float cursor[2], const float (*targets)[2], int32_t count, float zoom,
                          float aspect, const float stick[2], float strength, float out[2]) {
    out[0] = out[1] = 0;
    // 1. The nearest target on screen.
    int32_t best = -1;
    float bestDistance = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float dx = targets[i][0] - cursor[0], dy = targets[i][1] - cursor[1];
        const float d = dx * dx + dy * dy;
        // The strict comparison keeps the first of equally near targets.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0 || zoom == 0.0f) return;
    // 2.
    const float radius = 8.0f / zoom * 0.06f;
    // The vertical part is scaled by the aspect so that the reach is a circle on screen.
    const float ex = targets[best][0] - cursor[0], ey = (targets[best][1] - cursor[1]) * aspect;
    const float length = std::sqrt(ex * ex + ey * ey);
    if (!(length < radius)) return;
    const float pullX = ex * strength, pullZ = -ey * strength;
    // 3.
    const float m = std::min(length, radius * 0.05f);
    const float span = radius - m;
    const float b = span > 0 ? Clamp(1.0f - (length - m) / span, 0.0f, 1.0f) : 1.0f;
    const float s = (3.0f - 2.0f * b) * b * b;
    // 4. The pull acts only while the stick rests.
    const float sl2 = stick[0] * stick[0] + stick[1] * stick[1];
    float ux = 0, uy = 0;
    if (sl2 > 1e-30f) {
        const float sl = std::sqrt(sl2);
        ux = stick[0] / sl;
        uy = stick[1] / sl;
    }
    const float along = length > 0 ? (ex / length) * ux + (ey / length) * uy : 0.0f;
    // The stick vector has length 1 or 0, so the middle factor is 0 while it moves; at rest both
    // factors are 1 and k equals s.
    const float k = s * (1.0f - (ux * ux + uy * uy)) * (1.0f + along);
    float ox = pullX * k, oz = pullZ * k;
    const float ol = std::sqrt(ox * ox + oz * oz);
    // A strength above 1 could carry the cursor past the target, so the step is cut to the
    // remaining distance.
    if (ol > length && ol > 0) {
        ox *= length / ol;
        oz *= length / ol;
    }
    out[0] = ox;
    out[1] = oz;
}

Mat44 Map_PieceMatrix(const char* packageName, const Mat44& pieceWorld) {
    Mat44 m = pieceWorld;
    if (packageName != nullptr && strcasecmp(packageName, "WAD_Msp100_Base") == 0)
        m.r[1] = Vec4_Scale(m.r[1], 0.2f);
    return m;
}

// "WAD_Msp100_Base" gives rest "Msp100_Base" and seg "Msp100"; a name with one underscore keeps
// its first part. Both buffers need at least one byte, because they are emptied before size is
// tested.
void Map_PieceNames(const char* name, char* rest, char* seg, int32_t size) {
    rest[0] = seg[0] = '\0';
    if (name == nullptr || size <= 0) return;
    const int32_t limit = std::min(size - 1, 127);
    int32_t underscores = 0;
    for (const char* p = name; *p != '\0'; ++p) underscores += *p == '_' ? 1 : 0;
    const char* r = name;
    if (underscores >= 2) r = std::strchr(name, '_') + 1;
    std::snprintf(rest, static_cast<size_t>(size), "%s", r);
    const char* end = std::strchr(r, '_');
    const int32_t length = std::min(
        end != nullptr ? static_cast<int32_t>(end - r) : static_cast<int32_t>(std::strlen(r)), limit);
    std::memcpy(seg, r, static_cast<size_t>(length));
    seg[length] = '\0';
}

namespace {

bool SameName(const char* a, const char* b) {
    // An empty b matches nothing, so a name part that came out empty cannot select a piece.
    return a != nullptr && b != nullptr && b[0] != '\0' && strcasecmp(a, b) == 0;
}

} // namespace

// Takes the first object in list order with a matching form of its name. For package
// "WAD_Msp100_Base" an object "goMsp100" matches: without its first two characters it equals seg.
goGameObject* Map_FindPiece(const char* packageName) {
    const WorldUiHooks& h = WorldUi();
    if (packageName == nullptr || h.objectName == nullptr) return nullptr;
    char rest[128], seg[128];
    Map_PieceNames(packageName, rest, seg, sizeof rest);
    for (int32_t i = 0; i < g_map.collisionCount; ++i) {
        const char* name = h.objectName(g_map.collision[i]);
        if (name == nullptr) continue;
        const char* bare = std::strlen(name) >= 2 ? name + 2 : name;
        const char* under = std::strchr(name, '_');
        const char* after = under != nullptr ? under + 1 : nullptr;
        if (SameName(name, rest) || SameName(name, seg) || SameName(bare, rest) || SameName(bare, seg) ||
            SameName(after, packageName) || SameName(after, seg))
            return g_map.collision[i];
    }
    return nullptr;
}

Mat44 Map_WorldToMap(const char* packageName, const Mat44& matrix) {
    goGameObject* piece = Map_FindPiece(packageName);
    Mat44 world;
    const WorldUiHooks& h = WorldUi();
    // The order of the tests matters: world holds a value just when the hook has answered true.
    if (piece == nullptr || h.worldMatrix == nullptr || !h.worldMatrix(piece, &world))
        return Mat44_Identity();
    const Mat44 m = Map_PieceMatrix(packageName, world);
    Mat44 out;
    Mat44::Mul(matrix, out, m);
    return out;
}

Vec4 Map_WorldPointToMap(const char* packageName, const Vec4& point) {
    goGameObject* piece = Map_FindPiece(packageName);
    Mat44 world;
    const WorldUiHooks& h = WorldUi();
    if (piece == nullptr || h.worldMatrix == nullptr || !h.worldMatrix(piece, &world)) return Vec4_Zero();
    return Mat44_Transform(Vec4_WithW(point, 1.0f), Map_PieceMatrix(packageName, world));
}

// Identity stands for a missing player as well as for a package without a piece, since a null
// package name finds none.
Mat44 Map_PlayerTransform() {
    const WorldUiHooks& h = WorldUi();
    Mat44 player;
    const char* package = nullptr;
    if (h.playerTransform == nullptr || !h.playerTransform(&player, &package)) return Mat44_Identity();
    return Map_WorldToMap(package, player);
}

// Both joints are looked up before g_map changes, so a failure leaves the previous marker in
// place. A null object switches the marker off, and an empty joint name leaves that joint
// unturned.
bool MapPlayerMarker_Set(goGameObject* object, const char* headingJoint, const char* pitchJoint, char* error,
                         size_t errorSize) {
    const WorldUiHooks& h = WorldUi();
    int32_t joints[2] = {-1, -1};
    const char* names[2] = {headingJoint, pitchJoint};
    for (int i = 0; i < 2; ++i) {
        if (object == nullptr || names[i] == nullptr || names[i][0] == '\0') continue;
        joints[i] = h.jointByName != nullptr ? h.jointByName(object, names[i]) : -1;
        if (joints[i] < 0) {
            if (error != nullptr && errorSize > 0) {
                const char* objectName = h.objectName != nullptr ? h.objectName(object) : nullptr;
                std::snprintf(error, errorSize, kMapMarkerJointError, names[i],
                              objectName != nullptr ? objectName : "?");
            }
            return false;
        }
    }
    g_map.playerMarker = object;
    g_map.headingJoint = joints[0];
    g_map.pitchJoint = joints[1];
    return true;
}

float MapPlayerMarker_PitchAngle(const Mat44& m) {
    const float xx = Vec4_GetX(m.r[0]), xy = Vec4_GetY(m.r[0]), xz = Vec4_GetZ(m.r[0]);
    // This length is never negative, so the angle below covers just -90 to 90 degrees; r decides
    // whether the other half turn is meant. Identity gives 0. A half turn about y has z of row 2
    // equal to -1, so r is pi and the result is pi.
    const float h = std::sqrt(xx * xx + xy * xy);
    // With the x axis almost along z the first pair of terms loses its meaning, so the other two
    // rows supply r.
    const float r = h > 1e-6f ? std::atan2(Vec4_GetZ(m.r[1]), Vec4_GetZ(m.r[2]))
                              : std::atan2(-Vec4_GetY(m.r[2]), Vec4_GetY(m.r[1]));
    float a = std::atan2(-xz, h);
    if (r >= 1.0f) a = 3.14159265359f - a;
    return a;
}

void MapPlayerMarker_Update() {
    if (g_map.playerMarker == nullptr) return;
    const WorldUiHooks& h = WorldUi();
    const Mat44 player = Map_PlayerTransform();
    // The marker takes the player's position alone; its turning is left to the two joints.
    Mat44 place = Mat44_Identity();
    place.r[3] = Vec4_WithW(player.r[3], 1.0f);
    if (h.setLocalMatrix != nullptr) h.setLocalMatrix(g_map.playerMarker, place);
    if (g_map.headingJoint >= 0 && h.setJointRotation != nullptr) {
        Mat44 camera = g_map.cameraMatrix;
        if (g_map.cameraObject != nullptr && h.worldMatrix != nullptr)
            h.worldMatrix(g_map.cameraObject, &camera);
        // Drops the translation, as the joint is to receive the camera's rotation and not its
        // place.
        camera.r[3] = Vec4_Set(0, 0, 0, 1);
        h.setJointRotation(g_map.playerMarker, g_map.headingJoint, camera);
    }
    if (g_map.pitchJoint >= 0 && h.setJointRotation != nullptr) {
        const float a = MapPlayerMarker_PitchAngle(player);
        const float c = std::cos(a), s = std::sin(a);
        // A turn about z in row form: an angle of 90 degrees sends the x axis to (0, 1, 0).
        const Mat44 rz = Mat44_FromRows(Vec4_Set(c, s, 0, 0), Vec4_Set(-s, c, 0, 0), Vec4_Set(0, 0, 1, 0),
                                        Vec4_Set(0, 0, 0, 1));
        h.setJointRotation(g_map.playerMarker, g_map.pitchJoint, rz);
    }
}
