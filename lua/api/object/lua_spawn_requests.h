// The spawn requests of the game-object API ("SpawnGameObject", "SpawnProp", "SpawnWildlife";
// lua_game_object_spawn.cpp) and the records they carry. Each carries copies of its texts, cut
// to their fields and always terminated, so the Lua strings may go before the request runs.
// The spawn queue, the prop pool and the wildlife belong to subsystems not built yet: their
// calls go through LuaSpawnServices, and a null entry makes the request do nothing. Built and
// run on the game thread.
#pragma once

#include "core/math/mat44.h"
#include "lua/api/object/lua_game_object_requests.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class wadContext;

/// The one copy of the requests' fixed texts: at most size - 1 characters, always terminated
/// (a null source gives the empty text); answers whether the text fit.
bool LuaRequest_CopyText(char* destination, size_t size, const char* source);

/// The entry format of the spawn queue, filled from a script's table.
struct SpawnRecord {
    char hookName[64];
    char telemetryDescriptor[64];
    Vec4 offsetPosition;
    Vec4 velocity;
    uint8_t spawnState[16]; // the queue's
    uint64_t objectHash;
    uint64_t wakeJointHash;
    wadContext* level; // null: none
    uint64_t spawner;
    float cullDistance;
    int32_t variant;
    uint8_t spawnStatic;
    uint8_t spawnResult[28]; // the queue's
    uint8_t onRoundRobinUpdate;
    uint8_t disablePointTestMarkers;
    uint32_t reserved;
};

/// The record with its defaults: no texts, offset (0, 0, 0, 1), no velocity, cull distance -1.
SpawnRecord SpawnRecord_Default();

/// SpawnGameObject: appends the record to the spawn queue, which makes the object later. A
/// queue holding 256 pending records refuses it (logged, naming the hook).
struct alignas(16) SpawnGameObjectRequest : RequestWithType<SpawnGameObjectRequest> {
    explicit SpawnGameObjectRequest(const SpawnRecord& spawn) : record(spawn) {}
    void Execute(RequestContext* context) override;
    SpawnRecord record;
};

/// SpawnProp: a prop of the name at the position, in the owner's level context.
struct alignas(16) SpawnPropRequest : RequestWithType<SpawnPropRequest> {
    SpawnPropRequest(const goGameObject* spawner, Vec4 at, const char* name, bool propFlag);
    void Execute(RequestContext* context) override;

    LuaRequestTarget owner;
    Vec4 position;
    char propName[64];
    uint64_t propNameHash; // 0 for an empty name
    uint8_t flag;
};

/// The parameters of a wildlife spawn.
struct SpawnWildlifeParams {
    float fleeDistance;
    float respawnTime;
    float speed;
    float acceleration;
    float bankLimit;
    uint8_t startIdle;
    uint8_t randomStartPos;
    char character[128];
    char curve[128];
    char spawnMove[128];
    int32_t type;
};

/// SpawnWildlife: an animal through the spawner; with a transform it is placed there (no
/// parent conversion) and, unless it starts idle, set moving.
struct alignas(16) SpawnWildlifeRequest : RequestWithType<SpawnWildlifeRequest> {
    SpawnWildlifeRequest(const goGameObject* spawner, const SpawnWildlifeParams& wildlife, bool placed,
                         const Mat44& at);
    void Execute(RequestContext* context) override;

    LuaRequestTarget spawner;
    SpawnWildlifeParams params;
    int32_t hasTransform;
    Mat44 transform;
};

/// The subsystems the spawn requests call. Main thread, at start-up or in tests.
struct LuaSpawnServices {
    // Lua world API: the spawn queue's append; false: refused (full).
    bool (*appendSpawn)(const SpawnRecord& record);
    // Lua AI and creature API: goProp_Spawn on goProp_GetPool's pool, with the level context
    // made current for the call.
    void (*spawnProp)(uint64_t nameHash, Vec4 position, bool flag, wadContext* level);
    // Creatures: goWildlife_Spawn; the new animal's game object, or null.
    goGameObject* (*spawnWildlife)(goGameObject* spawner, const SpawnWildlifeParams& params);
    // Creatures: goWildlife::StartMoving on the animal's controller.
    void (*startMoving)(goGameObject* animal);
};
void LuaSpawnServices_Set(const LuaSpawnServices* services);
const LuaSpawnServices& LuaSpawnServices_Get();
