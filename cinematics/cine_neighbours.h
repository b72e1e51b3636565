// What the game module and its services ask of the rest of the game. Two kinds of entry: the
// game flow's state, which the app installs (it sits above this module), and calls into parts
// and modules that are not built yet, each a counted seam that does nothing and answers the
// neutral value stated (app/seams.cpp lists them under their owners). Tests install recording
// doubles with CineNeighbours_Install; a null member keeps the neutral answer. Main thread.
#pragma once

#include <cstdint>

class goGameObject;
class goClient;
struct CubicCurve;
class wadContext;

/// The memory of a package that is about to go: its heap's address range, and the package
/// itself (service entries record their owner package, which need not lie in its own heap).
struct WadMemoryRange {
    uintptr_t low;
    uintptr_t high;
    const void* package;
    bool Contains(const void* address) const {
        const uintptr_t p = reinterpret_cast<uintptr_t>(address);
        return address != nullptr && (address == package || (low <= p && p < high));
    }
};

enum class eCineSeam : uint8_t {
    kLuaAnimCallbacks,  // the Lua animation callbacks of an object's ended animation
    kInterfaceLua,      // interface Lua: the first interface package's state, script UI events
    kInterpreter,       // Event_Post
    kFadeSyncTables,    // the loaded level of a level id
    kVariableChanges,   // the entity system's variable-change queue
    kObjectLookup,      // the running entity's object and registry, "*" names, the objects' event queue
    kBehaviourValues,   // the behaviour contexts' named values
    kScriptClients,     // script clients' visibility-aware flag and their pause-context update
    kBreakables,        // the breakable-or-prop record of an object, goBreakable::Reset
    kSaveState,         // goGameObject::MarkSaveState, Breakable_SaveListItem::Sync
    kPropPool,          // goProp_GetPool and the prop resets of GameModule_Reset
    kLights,            // the light server's contexts walked for a template's light client
    kPickups,           // the pickup database and slot list behind the data tables
    kPlayer,            // the player's game object
    kTraversePathCurve, // wypTraversePathClient::GetCurve: a traverse path's current curve
    kCount
};
void CineSeam(eCineSeam seam);
uint64_t CineSeam_CallCount(eCineSeam seam);
const char* CineSeam_Name(eCineSeam seam);

/// An object's breakable-or-prop record, as far as visibility reads it.
struct goBreakableOrProp {
    int32_t kind;                // 3: breakable
    uint32_t visibilityOverride; // non-zero: keeps its own visibility under a hidden ancestor
    uint8_t flags;               // breakables: bit 3 hidden
};
constexpr int32_t kBreakableKind = 3;
constexpr uint8_t kBreakableHiddenFlag = 0x08;

/// A pickup stage's attribute record.
struct PickupStageAttribute {
    uint8_t kind; // 4 experience threshold, 5 money; 3 and 6 two further amounts
    int32_t value;
    uint64_t pickupHash;
};

/// The saved fields of an object fade: times in seconds, alphas 0..1, the faded object.
struct LevelFadeRecord {
    float elapsed;
    float duration;
    float startAlpha;
    float targetAlpha;
    float delay;
    uint64_t object; // GameObjectId
};
/// An animation sync: the follower plays in step with the leader at the rate (-100..100).
struct LevelSyncRecord {
    uint64_t follower; // GameObjectId
    uint64_t leader;   // GameObjectId
    float rate;
};
constexpr int32_t kFadeTableCapacity = 64;
constexpr int32_t kSyncTableCapacity = 32;

/// An entity anchor as the radius search reads it.
struct EntityAnchorView {
    float position[3]; // world position (goAnchor::GetWorldPosition)
    goGameObject* owner;
    bool enabled;
};

struct CineNeighbourHooks {
    // The game flow (app).
    bool (*inGame)();
    bool (*levelStreaming)();
    int32_t (*loadedLevelCount)();
    bool (*gamePaused)();
    bool (*frameHeld)();           // either frame-hold flag of the game flow: false
    bool (*achievementsEnabled)(); // null: enabled

    // Lua: the animation callbacks of the object's ended animation (packed group << 16 | entry,
    // -1 unknown; fire false for a player marked to fire none), LuaAnimCallbacks_Queue.
    void (*luaAnimCallbacks)(goGameObject* object, int32_t packedIndex, bool fire);
    // Interface Lua: the Lua state of the first loaded front-end interface package (0: none),
    // and a script-defined UI event to a Lua state (UIScriptEvent::DispatchToLua).
    uint64_t (*interfaceLuaState)();
    void (*dispatchInterfaceLua)(uint64_t luaState, int32_t id, uint64_t a, uint64_t b, uint64_t c,
                                 uint64_t d);
    // The key-time block {step length, key times...} of the object's lifecycle script client
    // (its first script client whose update routine is LifecycleSync_MarkTrack) and its size in
    // floats; null without one.
    const float* (*lifecycleKeyTimes)(goGameObject* object, int32_t* floats);

    // The loaded level of a level id (the level save's key).
    wadContext* (*levelOfId)(int32_t levelId); // the loaded level of that id, or null

    // The entity system's queue of variable changes {kind, name hash, level}.
    void (*variableChanged)(int32_t kind, uint32_t nameHash, wadContext* level);

    // The level-script interpreter's running script (tests only: null answers from the
    // interpreter's running-script scope, sliRunning).
    bool (*levelEntityRunning)();
    wadContext* (*interfaceScriptPackage)(); // the running interface script's package: null
    void (*postEvent)(int32_t id, uint64_t a, uint64_t b, uint64_t c, goGameObject* sender,
                      int32_t packageId);
    goGameObject* (*levelEntityObject)(); // the running level-script entity's object
    wadContext* (*levelEntityRegistry)(); // its context's registry
    // "*" + name: "go" + name in the active packages, the object made from it in the permanent,
    // second permanent and streamed packages.
    goGameObject* (*findStarObject)(const char* goName);
    // The game objects' event queue (512): false when it is full.
    bool (*queueObjectEvent)(goGameObject* target, uint64_t extra, uint64_t a, uint64_t b, uint64_t c,
                             uint16_t id);
    // The entity server's anchors, every context's in order: the anchor at *cursor (0 first),
    // the cursor advanced; false after the last.
    bool (*nextEntityAnchor)(int32_t* cursor, EntityAnchorView* out);
    // The first live behaviour context's named value (8: none has it).
    int32_t (*behaviourValue)(const char* name, uint64_t* out, int32_t index);

    // The interface: null posts the HUD timer through UI_PostDisplayTimer.
    void (*displayTimer)(bool on, int32_t percent, int32_t seconds);

    // Game objects and their clients.
    bool (*visibilityAware)(const goClient* scriptClient);
    bool (*pauseContextClient)(const goClient* scriptClient);
    goBreakableOrProp* (*breakableOrProp)(goGameObject* object);
    void (*breakableReset)(goGameObject* object);
    void (*markSaveState)(goGameObject* object, int32_t changeKind, int32_t visibility);
    void (*breakableSaveSync)(goGameObject* object);
    void (*resetProps)();
    goClient* (*findLightForTemplate)(const void* templateRecord);
    goGameObject* (*playerObject)();

    // The pickups (table 2) and pickup slots (table 3).
    int32_t (*pickupCount)();
    int32_t (*pickupSlotCount)();
    int32_t (*pickupRecordOfRow)(int32_t row); // display order; -1: no record
    int32_t (*pickupColumn)(int32_t record, int32_t column);
    const char* (*pickupName)(int32_t record);
    const char* (*pickupSlotName)(int32_t row); // null: the row maps to no slot record
    int32_t (*pickupStageCount)(int32_t record);
    const PickupStageAttribute* (*pickupStageAttributes)(int32_t record, int32_t stage, int32_t* count);
    int32_t (*pickupFindIndexByHash)(uint64_t hash);
    int32_t (*pickupStoredValue)(int32_t record, uint8_t kind);

    // Waypoints: a traverse path client's current curve (wypTraversePathClient::GetCurve), null
    // for none. Read from job workers.
    const CubicCurve* (*traversePathCurve)(const void* path);
};

void CineNeighbours_Install(const CineNeighbourHooks* hooks);
const CineNeighbourHooks& CineNeighbours();

// The answers every service reads (each counts its seam when its hook is missing and it
// stands in for a missing module).
bool Cine_InGame();
bool Cine_LevelStreaming();
int32_t Cine_LoadedLevelCount();
bool Cine_GamePaused();
bool Cine_FrameHeld();
bool Cine_AchievementsEnabled();
bool Cine_LevelEntityRunning();
wadContext* Cine_InterfaceScriptPackage();
/// Whether the package is being unloaded (its unload requested or under way).
bool Cine_PackageUnloading(const wadContext* package);
/// A traverse path's current curve; null (the seam counted) without the waypoint module.
const CubicCurve* Cine_TraversePathCurve(const void* path);
