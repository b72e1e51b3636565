// What the world markers, the UI cameras and the map camera ask of the rest of the game: objects
// and their skeletons, the pad, the user settings, the creatures' meters and stats, the views, the
// ray casts and the Lua calls. The app installs what exists (app/services/world/world_ui_services.cpp)
// and counts the rest as seams; a hook left null answers the neutral value stated. Tests install
// recording doubles. Main thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class goCreature;
class wadContext;
class UIMarkerElement;
struct UIMarkerEntry;
struct tMPIcon;

namespace camera {
class Client;
}

/// The pad as the glyphs read it.
struct MarkerPadState {
    bool keyboardMouse = false;
    bool generic = false;
    bool third = false;
};

/// A creature's meter as the drivers read it.
struct MarkerMeter {
    bool hasLimits = false;
    float maximum = 0, lowMark = 0;
    float current = 0;
    bool immune = false;
    float delayed = 0, delayTime = 0, delayFullTime = 0;
    bool delayActive = false;
    float shadow = 0;
};

/// The main view and the interface camera as the placement reads them (row vectors).
struct MarkerView {
    bool valid = false;
    bool uiCameraReady = false;
    Mat44 cameraWorld = Mat44_Identity(); // rows: axes X, Y, Z and the position
    Mat44 projection = Mat44_Identity();  // camera space to clip space
    Mat44 screen = Mat44_Identity();      // clip space to pixels about the screen centre
    float nearDistance = 0.1f, farDistance = 1000.0f;
    float viewHeight = 2.0f; // J, of the interface camera
    float width = 1920, height = 1080, aspect = 16.0f / 9.0f;
    // Derived once per pass (MarkerPlacement_PrepareView): world to camera, world to clip.
    bool prepared = false;
    Mat44 viewMatrix = Mat44_Identity();
    Mat44 viewProjection = Mat44_Identity();
    float inverseHalfWidth = 1, inverseAspectHalfHeight = 1, twoOverAspect = 1;
    float screenRange[5] = {-1, 1, 1, -1, 0}; // left, right, top, bottom, corner radius (clip units)
    bool clampAll = true;                     // every entry is clipped: off-screen indicators are not hidden
    // The player's clip reference, once per pass (MarkerPlacement_PrepareReference): the point it
    // was made from, the reference divided by its w, and whether that w passed the guard.
    bool haveReference = false, referenceUsable = false;
    Vec4 referencePlayer = Vec4_Zero();
    Vec4 reference = Vec4_Zero();
    // The clip's plain-inside test of each bounds (0 the full screen, 1 the screen range) against
    // that reference, once per pass: the lower and upper bounds, the top corners' start, and
    // whether the reference lies inside.
    Vec4 insideLow[2] = {Vec4_Zero(), Vec4_Zero()}, insideHigh[2] = {Vec4_Zero(), Vec4_Zero()};
    float cornerTop[2] = {0, 0}, cornerRadius[2] = {0, 0};
    bool referenceInside[2] = {false, false};
    float frameStep = -1; // the pass's time step; negative: not read yet
};

/// One hit of a map ray: the object and its hit fraction.
struct MapRayHit {
    goGameObject* object;
    float fraction;
};

struct WorldUiHooks {
    // Icon definitions and objects.
    const tMPIcon* (*findDef)(uint64_t key, goGameObject* object);                        // null: none
    goGameObject* (*spawnObject)(const tMPIcon* def, uint64_t name, goGameObject* owner); // null: none
    void (*releaseObject)(goGameObject* object);
    goGameObject* (*findSceneObject)(const char* name);
    void (*setVisible)(goGameObject* object, bool visible); // recursive
    /// Local matrix, transform generation, changed mark, half-float alpha, the text objects'
    /// render matrices of the definition.
    void (*placeObject)(goGameObject* object, const Mat44& local, float alpha, const tMPIcon* def);
    bool (*objectPresentAndActive)(goGameObject* object); // null: true for a non-null object
    /// Whether the object or the client pointer lies in the package (the package-unload test).
    bool (*inPackage)(const void* pointer, wadContext* package);

    // Skeletons and anchors.
    bool (*hasSkeleton)(goGameObject* object);
    int32_t (*jointIndex)(goGameObject* object, uint64_t jointHash); // -1: none
    uint64_t (*jointNameHash)(goGameObject* object, int32_t joint);
    bool (*jointWorldPosition)(goGameObject* object, int32_t joint, Vec4* out);
    bool (*elementAnchor)(UIMarkerElement* element, Vec4* out);
    /// Every marker element of every entity context.
    void (*forEachElement)(void (*visit)(UIMarkerElement* element, void* context), void* context);

    // The pad, the glyphs and the user settings.
    MarkerPadState (*padState)();
    uint8_t (*remapButton)(uint8_t button); // null: unchanged
    bool (*traversalPromptsActive)();
    int32_t (*mashToHoldSetting)();
    /// The boss-health-bar (1) or combat-HUD (2) setting: 0 off, 1 on, 2 on while touched.
    int32_t (*userDisplaySetting)(int32_t kind);
    float (*touchTimer)(); // null: the UI frame's
    uint64_t (*keyGlyphHash)(uint8_t button);
    /// The texture of the glyph as a material swap on the icon object, skeleton flag 0x200.
    void (*applyGlyph)(goGameObject* icon, uint8_t button, const MarkerPadState& pad, bool traversal);

    // Creatures.
    goCreature* (*soldierOf)(goGameObject* owner);
    float (*soldierHeight)(goCreature* soldier); // capsule height or the icon override
    bool (*meter)(goCreature* soldier, uint64_t name, MarkerMeter* out);
    /// The pickup's remaining time t and its timer value v; false: 0.
    bool (*pickupTime)(goCreature* soldier, uint64_t pickup, float* t, float* v);
    /// False when dead, dying or not a soldier.
    bool (*attribute)(goCreature* soldier, uint64_t name, float* out);
    float (*stat)(goCreature* soldier, uint64_t stat);
    int32_t (*rageGrabCount)();

    // Animations and texts of icon objects.
    bool (*hasAnimClient)(goGameObject* object);
    bool (*findAnim)(goGameObject* object, uint64_t anim, float* end, float* floor);
    void (*setAnimTime)(goGameObject* object, uint64_t anim, float time);
    void (*advanceAnim)(goGameObject* object);
    void (*setText)(goGameObject* object, const char* textObjectName, const char* text);

    // The views and the frame.
    bool (*view)(MarkerView* out);
    void (*viewPoints)(Vec4 out[2]);     // null: UI_GetViewPoints
    bool (*photoModeCamera)(Mat44* out); // false: photo mode off
    float (*frameTimeStep)();            // null: the UI frame step
    bool (*instantHide)();

    // UI cameras.
    void (*setCameraBlend)(camera::Client* client, uint32_t value);
    void (*pushWorldUiCamera)(camera::Client* source);
    void (*popWorldUiCamera)();
    camera::Client* (*makeUiCamera)();

    // The map.
    void (*mapInputs)(float* stickX, float* stickY, float* zoomAxis);
    goGameObject* (*mapCameraObject)(uint64_t nameHash);
    /// Objects of "WAD_R_UI" named `name` after their prefix (collision roots), and the last
    /// object named `cursor`.
    int32_t (*mapObjectsNamed)(const char* name, goGameObject** out, int32_t capacity);
    goGameObject* (*mapCursorObject)(const char* name);
    int32_t (*mapCastRay)(const Vec4& from, const Vec4& to, int32_t filter, MapRayHit* out, int32_t capacity);
    void (*luaCall)(const char* name);
    void (*mapCollisionChanged)(const MapRayHit* hits, int32_t count);
    void (*setLocalMatrix)(goGameObject* object, const Mat44& local);
    /// The screen positions (x by half the width, y by minus half the height) of the collision
    /// list's snap targets (flag 0x800, visible, not hidden); the count.
    int32_t (*mapSnapTargets)(float (*out)[2], int32_t capacity);
    float (*screenAspect)(); // null: 16/9
    /// The object's name with its two-character prefix ("go...").
    const char* (*objectName)(goGameObject* object);
    bool (*worldMatrix)(goGameObject* object, Mat44* out);
    /// The player's matrix (creature matrix x world matrix) and its current package's name.
    bool (*playerTransform)(Mat44* out, const char** packageName);
    int32_t (*jointByName)(goGameObject* object, const char* name); // -1: none
    /// The joint's rotation replaced (its position kept), marked changed.
    void (*setJointRotation)(goGameObject* object, int32_t joint, const Mat44& rotation);
};

void WorldUi_InstallHooks(const WorldUiHooks* hooks);
namespace world_ui_detail {
extern WorldUiHooks g_hooks;
}
/// Inline: the placement asks for a hook per entry.
inline const WorldUiHooks& WorldUi() {
    return world_ui_detail::g_hooks;
}
