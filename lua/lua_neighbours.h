// Services of other subsystems that the Lua host calls and that do not exist yet: boxes of game
// objects, levels, sub-objects, waypoints, monitors, blackboards, the reference-table
// tracker and the server's started state. Each hook is null until its
// owner installs it, and a null hook answers the neutral value written beside it; tests install
// recording doubles. Listed in lua/README.md. Main thread.
#pragma once

#include <cstdint>

struct lua_State;
class goAI;
class goClient;
class goGameObject;
class LuaClientBase;
class LuaSubObjectClient;
class wadContext;

struct LuaNeighbourHooks {
    // Lua game-object API: stand-ins a test installs for the real LuaToGameObject and
    // LuaPushGameObjectHandle (lua/api/object/lua_game_object.h), which are used while these are null
    /// The game object a Lua value stands for, asked before LuaToGameObject resolves it; null:
    /// the real resolution decides.
    goGameObject* (*toGameObject)(lua_State* L, int index);
    /// Stands in for the object's box (LuaPushGameObjectHandle when null); false: nothing pushed
    /// (nil).
    bool (*pushGameObject)(lua_State* L, goGameObject* object);

    // Lua world API
    /// LuaToLevelPackage: the package of a Level value; null: not a Level.
    wadContext* (*toLevelPackage)(lua_State* L, int index);
    /// LuaPushLevel of the package's level; false: nothing pushed (the caller pushes nil).
    bool (*pushLevel)(lua_State* L, wadContext* package);
    /// The name hash a Level of a streaming package is pickled under; 0: not a streaming package.
    uint64_t (*streamedLevelNameHash)(const wadContext* package);
    /// The wad id of the streaming package whose name hashes to `hash`; -1: none.
    int32_t (*streamedLevelId)(uint64_t hash);
    /// The package's level script client; null: none.
    LuaClientBase* (*levelClient)(wadContext* package);
    /// The engine's active level contexts (a list of one slot); answers how many. Null: none.
    int32_t (*activeLevels)(wadContext** out, int32_t capacity);

    // Waypoints and navigation
    /// Stands in for LuaFindGameObjectClient's walk of the object's client lists (tests); null:
    /// the walk.
    LuaClientBase* (*findGameObjectClient)(goGameObject* object, LuaSubObjectClient** subObject);
    /// The waypoint context clean-up of the VM's package at shutdown (the waypoint server
    /// installs wypServer_CleanUpPackage); null: nothing.
    void (*cleanUpWaypoints)(wadContext* package);

    // Sub-objects
    /// LuaPushSubObjectMethod: pushes the method, the Level (or nil), the object's box and copies
    /// of the nargs values on top; false: nothing pushed.
    bool (*pushSubObjectMethod)(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name,
                                int nargs);
    /// LuaLevelClient::BroadcastToSubObjects: calls the method on every running sub-object of the
    /// client's package with the nargs values on top; null: nothing is called.
    void (*broadcastToSubObjects)(LuaClientBase* client, const char* name, int nargs);

    // Monitors, blackboards
    /// Releases every monitor bound to the state; null: nothing.
    void (*releaseMonitors)(lua_State* L);
    /// BlackboardMap::Remove of the object's entry; null: nothing.
    void (*removeBlackboard)(goGameObject* object);

    // Effects
    /// fxBlend_IsLive: whether the handle still names a live blend instance; null: none is.
    bool (*blendIsLive)(uint64_t handle);

    // Lua AI and creature API: the reference-table tracker
    /// LuaRefTables_PeriodicPurge; null: nothing.
    void (*refTablesPurge)(bool force);
    /// Whether the tracker is in its scanning phase; null: false.
    bool (*refTrackerScanning)();
    /// A point inside the state where a creature spawn running on its fiber may pause
    /// (CreatureSpawn_YieldInsideLua): the chunk reader between pieces and the engine's collector
    /// steps. Off the spawn fiber it does nothing; null: nothing.
    void (*spawnYieldPoint)(lua_State* L);
    /// Whether the state belongs to a creature spawn paused between its slices, which no call may
    /// enter until the spawn resumes; null: never.
    bool (*stateParked)(const void* L);
    /// Makes the state the tracker's when the tracker is enabled and tracks the owner; null: nothing.
    void (*refTrackerAttach)(lua_State* L, goGameObject* owner);
    /// AnimDriver_ReadValue: the current value of the "AnimDriver" box at argument 1 (its
    /// object's controller, a known driver name); false (null): none.
    bool (*animDriverValue)(lua_State* L, float out[4]);

    // Binding layer and server
    /// Whether the Lua server has started; null: false.
    bool (*serverStarted)();
    /// The game flow's "gameplay has started" (set once its start level is up); PostUpdate runs
    /// only while it answers true. Null: the server's own flag (SetGameplayStarted).
    bool (*gameplayStarted)();

    // Creatures and AI
    /// The AI controller of the object's creature controller (AsAI); null: none.
    goAI* (*asAI)(goGameObject* object);
    /// The game object of an AI controller's creature; null: none.
    goGameObject* (*aiCreatureObject)(goAI* ai);

    // Garbage collection
    /// Whether the game is paused for a menu (pause reason 1); null: false.
    bool (*pausedForMenu)();
    /// The camera system's mode; null: 0.
    int32_t (*cameraMode)();

    // Level script neighbours
    /// The puppeteer's per-frame step in the level VM; null: nothing.
    void (*puppeteerStep)(lua_State* L);
    /// The creature-spawn queue's step of the package; null: nothing.
    void (*spawnQueueStep)(wadContext* package);
    /// The reference position of the sub-object update ranges; false (null): none, so no
    /// sub-object with a radius is in range.
    bool (*referencePosition)(float out[4]);
    /// The world position of an active object; false (null): none.
    bool (*objectPosition)(goGameObject* object, float out[4]);
    /// objectPosition of `count` objects (null ones among them) in one call, the coordinates
    /// apart: found[i] says whether x[i], y[i] and z[i] were written. Null:
    /// LuaObjectPositionsOneByOne over objectPosition.
    void (*objectPositions)(goGameObject* const* objects, uint32_t count, float* x, float* y, float* z,
                            uint8_t* found);

    // Engine module neighbours
    /// Sets or clears a reason of the game's pause state (it tells the user interface); null:
    /// nothing.
    void (*setPauseReason)(int32_t index, bool value);
    /// Photo mode's flags: kLuaPhotoMode* below; null: nothing.
    void (*photoMode)(int32_t change);
    /// The permanent package, and the first level-streaming package that is loaded; null: none.
    wadContext* (*permanentPackage)();
    wadContext* (*uiPackage)();
    /// Registers "Matrix" and the debug-drawing functions into the engine table at `index`; null:
    /// none.
    void (*registerMatrixAndDebugDraw)(lua_State* L, int index);

    // Monitor neighbours
    /// The on-screen weight of a point in camera view 1 (0 off screen); null: 0.
    float (*onScreenWeight)(const float position[4]);
    /// The game camera's position (w 1); false (null): none, so no look-at ray is cast.
    bool (*cameraPosition)(float out[4]);
    /// Whether a ray from the camera position to the point, ignoring the player, hits something
    /// (cast filter 0x10002, 30); null: no hit.
    bool (*castHitsBefore)(const float eye[4], const float position[4]);
    /// An entity variable by 32-bit upper-case name hash (LevelData_GetVariableByHash): its type
    /// (0 float, 1 int, 2 bool, 3..7 the others, 8 none) and value bits; null: none (8).
    int32_t (*entityVariable)(uint32_t nameHash, uint64_t* value);
    /// The followed animation player's time and its clip's length, in seconds; false (null): none.
    bool (*animationTime)(goGameObject* object, float* time, float* length);

    // The Level class's neighbours
    /// LevelData_GetVariable: the type of the level-script variable of the 32-bit upper-case
    /// name hash (0 float bits, 1 int, 2 bool, 3 string: a pointer to text whose preceding byte
    /// is its length; 8 none) and its value; `level` is the calling script's, or null. Null: 8.
    int32_t (*levelVariable)(wadContext* level, uint32_t nameHash, uint64_t* value);
    /// LevelData_SetVariable of the same encoding; null: nothing is stored.
    void (*setLevelVariable)(wadContext* level, uint32_t nameHash, uint64_t value);
    /// The streaming manager's persistent packages: 0 the hero's, 1 the loaded "Son00"; null:
    /// none.
    wadContext* (*persistentLevel)(int32_t which);
    /// The frame's scaled time step in seconds; null: 1/60.
    float (*unitTime)();
    /// Go_SetVisible (immediate, the whole tree); null: nothing changes.
    void (*setVisible)(goGameObject* object, bool visible);
    /// Visits the waypoint context's clients of a kind (1 navigation curve, 3 traverse path):
    /// its active clients in bucket order, then its inactive list, until `visit` answers false.
    /// Null: none.
    void (*forEachWaypointClient)(wadContext* level, uint8_t kind,
                                  bool (*visit)(goClient* client, const char* name, void* user), void* user);
    /// The index of the package's level record in the streaming manager's table (what the
    /// progress hooks count per level); -1: none. Null: the package's wad id.
    int32_t (*levelRecordIndex)(const wadContext* package);
    /// The two version numbers of the package header of the level's slot in the streaming
    /// manager's table (the second stored first in `out`): 1 with the version flag, 0 without,
    /// -1 when the level has no slot. Null: -1.
    int32_t (*appMasterVersion)(wadContext* level, uint32_t out[2]);
};

/// Photo mode changes asked by engine.PhotoModeActivate and PhotoModeDeactivate.
constexpr int32_t kLuaPhotoModeLeave = 0;
constexpr int32_t kLuaPhotoModePendingActivation = 1; // the game was already paused
constexpr int32_t kLuaPhotoModeActivatedPausing = 2;  // photo mode paused the game

/// An objectPositions answer made one object at a time through `objectPosition`.
inline void LuaObjectPositionsOneByOne(bool (*objectPosition)(goGameObject* object, float out[4]),
                                       goGameObject* const* objects, uint32_t count, float* x, float* y,
                                       float* z, uint8_t* found) {
    for (uint32_t i = 0; i < count; ++i) {
        float at[4];
        found[i] = objects[i] != nullptr && objectPosition(objects[i], at) ? 1 : 0;
        if (found[i] == 0) continue;
        x[i] = at[0];
        y[i] = at[1];
        z[i] = at[2];
    }
}

/// Installs the hooks (null clears them all). Main thread, at start-up or in tests.
void LuaNeighbours_Set(const LuaNeighbourHooks* hooks);
const LuaNeighbourHooks& LuaNeighbours();
