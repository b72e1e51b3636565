// "FX", the script class of spawned effects: "Spawn" posts a SpawnEffectRequest and answers a new
// box (never memoized); "PlayFx" posts a one-shot PlayFxRequest; the instance methods post the
// placement, scripted-point and float-channel requests or remove the effect at once. A box names
// an engine-side slot {effect handle, spawned and delete-with-creature bits} that the requests
// write and the box reads, so no request points into Lua memory: a box collected while requests
// still name its slot leaves the slot to the last of them. What the requests do to effects,
// particles and the wind goes through `LuaFxOps`; its null entries (particles and wind, not
// built yet) do nothing (app/seams.cpp). VM thread (the game thread).
//
//   local fx = FX.Spawn("Shrine_Glow", nil, {GameObject = shrine, Scale = 2})
//   fx:SetWorldPosition(Vector.New(0, 1, 0))       -- runs after the spawn, in the same scope
#pragma once

#include "core/math/mat44.h"
#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;
class goClient;
class goGameObject;
class wadContext;
struct svrClientParm;

/// Attaches the statics, methods, properties, metamethods and text; installs the game-object
/// API's "FX" resolver. Once, before any VM exists.
void LuaFxClassInit();

constexpr float kLuaFxMinScale = 0.01f;
constexpr float kLuaFxMaxScale = 100.0f;
constexpr uint32_t kLuaFxTweakAssetType = 201;
/// The points a scripted line emitter keeps.
constexpr int32_t kLuaFxScriptedPoints = 128;

/// The template key of an effect name: the case-insensitive 64-bit hash of "go" + name.
uint64_t LuaFx_TemplateKey(const char* name);
/// The 32-bit FNV-1 hash of a float channel's name; the empty name gives 0.
uint32_t LuaFx_ChannelHash(const char* name);

/// A slot's state as the requests and properties see it.
struct LuaFxState {
    uint64_t handle = 0; // the effect monitor's typed handle; 0 before the spawn and after removal
    bool spawned = false;
    bool deleteWithCreature = false;
};
/// The state of the FX box at the index; false for another value.
bool LuaToFx(lua_State* L, int index, LuaFxState* out);
/// LuaCheckSpawnedFX: null for a value that is no FX box; the effect's game object once spawned
/// (null when it resolves to none); raises "Trying to use effect before it is spawned." before.
goGameObject* LuaCheckSpawnedFX(lua_State* L, int index);
/// Boxes' slots in use (tests).
uint32_t LuaFx_LiveSlots();

/// A slot as requests name it.
struct LuaFxSlotRef {
    uint32_t slot = 0;
    uint32_t generation = 0;
};

/// What executing the requests needs of the effect monitors, particles, animation and wind.
/// `LuaFxOps_Set(nullptr)` installs the engine's: spawn, template lookup, play, live, resolve and
/// release go through the packages, the effect player and the effect monitors; the other entries
/// are null and do nothing. Tests install their own.
/// A package as requests name it: its wad id, or (no id given to it) the hash of its chunk name
/// after the four-character prefix, as wadServer::FindContextByNameHash keys it.
struct LuaFxPackageKey {
    int32_t wadId = -1;
    uint64_t nameHash = 0;
};
LuaFxPackageKey LuaFx_PackageKeyOf(const wadContext* package);
/// The package again; null when it went.
wadContext* LuaFx_PackageOfKey(const LuaFxPackageKey& key);

struct LuaFxScriptedPoints;

struct LuaFxSpawn {
    uint64_t templateKey;
    LuaFxPackageKey level;
    uint64_t attachTo; // GameObjectId, 0 none
    uint64_t creator;  // GameObjectId, 0 none
    uint64_t joint;    // name hash, 0 none
    float scale;
    bool autoDelete, follow, isUI, deleteWithCreature;
};
struct LuaFxOps {
    /// SpawnEffectMonitor and what goes with it; the monitor's handle, 0 when nothing spawned.
    uint64_t (*spawn)(const LuaFxSpawn& spawn) = nullptr;
    /// The spawn's template by key: in "WAD_R_UI" for a UI effect, else in the level; its
    /// package out. Null: none.
    const svrClientParm* (*findTemplate)(uint64_t key, bool ui, wadContext* level,
                                         wadContext** package) = nullptr;
    /// fxPlayHandle::Play of an effect tweak (asset type 201) with the owner's typed handle (0:
    /// none), the transform, the tweak's package and a colour (null: the tweak's own).
    void (*play)(const Mat44& transform, uint64_t owner, const void* tweak, wadContext* package,
                 const float* colour) = nullptr;
    /// The live monitor's effect object, or null.
    goGameObject* (*resolve)(uint64_t handle) = nullptr;
    /// Whether the handle still names a live monitor (its effect object may be absent).
    bool (*live)(uint64_t handle) = nullptr;
    /// Releases the monitor without a forced stop.
    void (*release)(uint64_t handle) = nullptr;
    /// The effect object's particle clients: kind byte 3 present / a line emitter present.
    bool (*hasParticleSystem)(goGameObject* effect) = nullptr;
    bool (*hasLineEmitter)(goGameObject* effect) = nullptr;
    /// The scripted point list of an effect client that takes scripted points (its point flag
    /// 0x2); null when it takes none.
    LuaFxScriptedPoints* (*scriptedPoints)(goClient* client) = nullptr;
    /// Tells the client which point changed; `reset` for the first point of an empty list.
    void (*pointChanged)(goClient* client, int32_t index, bool reset) = nullptr;
    /// The wind system's counter-wind switch and its one-shot static-position refresh.
    void (*setCounterWind)(bool on) = nullptr;
    void (*refreshStaticWind)() = nullptr;
};
void LuaFxOps_Set(const LuaFxOps* ops);

/// A line emitter's scripted points: 128 at most, the count, and the three writes. A set outside
/// 0..127, or a set-last of an empty list, is ignored with one log line.
struct LuaFxScriptedPoints {
    float points[kLuaFxScriptedPoints][4] = {};
    int32_t count = 0;
    /// False when the list is full (the point is dropped). `first` tells a reset is due.
    bool Add(const float point[4], bool* first);
    bool Set(int32_t index, const float point[4]);
    bool SetLast(const float point[4]);
};

/// Spawns the effect and writes the slot: the handle, then the spawned bit, always last.
struct SpawnEffectRequest : RequestWithType<SpawnEffectRequest> {
    void Execute(RequestContext* context) override;
    LuaFxSlotRef box;
    LuaFxSpawn spawn{};
};
/// Holds ids and a hash only: the object, its package and the tweak are found again when it runs.
struct PlayFxRequest : RequestWithType<PlayFxRequest> {
    void Execute(RequestContext* context) override;
    Mat44 placement = Mat44_Identity();
    uint64_t objectId = 0;  // GameObjectId, 0 none
    uint64_t tweakHash = 0; // case-insensitive name hash of the tweak
};
/// The FX box's slot (its pending-request count held while the request waits) and, when it
/// runs, the live effect object (null: nothing to do).
struct LuaFxBoxRequest {
    LuaFxSlotRef box;
    goGameObject* Effect() const;
};
/// The placement requests write the effect object's local matrix in its frame (its node's world
/// matrix: the parent's when it hangs from one), so a world position or direction stays one.
struct SetFXPositionRequest : RequestWithType<SetFXPositionRequest>, LuaFxBoxRequest {
    void Execute(RequestContext* context) override;
    float position[4] = {0, 0, 0, 1};
};
/// z opposite the normalised direction, x = normalise(direction x reference), y completing the
/// frame; the reference is (0, 1, 0), or (0, 0, 1) when 1 - |direction . up| <= 0.001. A
/// direction of no length leaves the rotation.
struct SetFXFacingRequest : RequestWithType<SetFXFacingRequest>, LuaFxBoxRequest {
    void Execute(RequestContext* context) override;
    float direction[4] = {};
};
/// The angles turn about x, then y, then z (LuaRequest_EulerRotation, as a game object's).
struct SetFXOrientationRequest : RequestWithType<SetFXOrientationRequest>, LuaFxBoxRequest {
    void Execute(RequestContext* context) override;
    float degrees[3] = {};
};
/// On every model and particle client (types 12, 13) of kind 0 that takes scripted points.
struct FXScriptedPointRequest : RequestWithType<FXScriptedPointRequest>, LuaFxBoxRequest {
    void Execute(RequestContext* context) override;
    float point[4] = {0, 0, 0, 1};
    int32_t index = 0;
    int32_t mode = 0; // 0 add, 1 set at index, 2 set last
};
/// Mode 0: the effect's animation client follows the source's float channel (its index in the
/// source's dictionary, -1 when absent); mode 1 lets it go. A source that went: nothing.
struct FloatChannelDriverRequest : RequestWithType<FloatChannelDriverRequest>, LuaFxBoxRequest {
    void Execute(RequestContext* context) override;
    int32_t mode = 0; // 0 set, 1 clear
    uint64_t source = 0;
    uint32_t channel = 0;
};

/// A box's slot back to unspawned: handle 0, both bits clear.
void FxBox_Clear(LuaFxSlotRef box);
/// The effect monitor a handle names (the same handle in its entry, not ending), or null.
void* FxHandle_ToScriptObject(const uint64_t* handle);
/// That monitor's effect object, or null.
goGameObject* FxHandle_ToGameObject(const uint64_t* handle);
/// The effect tweak (asset type 201) of the name in the package (null: the current one).
const void* Fx_FindTweak(const char* name, wadContext* package);
const void* Fx_FindTweak(uint64_t nameHash, wadContext* package);

/// The rotation rows SetFXFacingRequest gives a direction (x, y, z axes; w 0).
Mat44 LuaFx_FacingRotation(const float direction[3]);
