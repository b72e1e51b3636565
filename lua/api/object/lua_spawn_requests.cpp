/*
 * Carries out the spawn requests of scripts through a replaceable set of callbacks. A game object
 * spawn hands over its whole record and reports a refusal; a prop goes out as a name hash with a
 * position; wildlife is spawned at once, then placed and set moving. The prop and wildlife
 * requests need their owner to resolve when they run, while the game object request does not look
 * at its spawner.
 */
#include "lua/api/object/lua_spawn_requests.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

#include <cstring>

namespace spawn_requests {
LuaSpawnServices g_spawn{};
bool g_refusing = false; // the last append was refused: the run of refusals is logged once
} // namespace spawn_requests

bool LuaRequest_CopyText(char* destination, size_t size, const char* source) {
    // A zero size leaves no room even for the terminator, so nothing is written. With size 4, the
    // text "Axes" is kept as "Axe" and the answer is false.
    if (size == 0) return false;
    const size_t length = source != nullptr ? std::strlen(source) : 0;
    const size_t kept = length < size ? length : size - 1;
    if (kept != 0) std::memcpy(destination, source, kept);
    destination[kept] = '\0';
    return kept == length;
}

SpawnRecord SpawnRecord_Default() {
    SpawnRecord record;
    // Clears all fields first, the queue's own included, so the defaults that are not zero have to
    // be set after it.
    std::memset(&record, 0, sizeof record);
    record.offsetPosition = Vec4_UnitW();
    record.velocity = Vec4_Zero();
    record.cullDistance = -1.0f;
    return record;
}

void SpawnGameObjectRequest::Execute(RequestContext*) {
    const LuaSpawnServices& spawn = spawn_requests::g_spawn;
    if (spawn.appendSpawn == nullptr) return;
    if (spawn.appendSpawn(record)) {
        // An accepted spawn ends the run: refused, refused, accepted, refused gives two log lines.
        spawn_requests::g_refusing = false;
        return;
    }
    if (!spawn_requests::g_refusing)
        tb::DebugPrintf("SpawnGameObject: the spawn queue is full, the spawn of hook '%s' is dropped\n",
                        record.hookName);
    spawn_requests::g_refusing = true;
}

// The hash is taken from the full name, so a name longer than 63 characters is cut in propName but
// still hashed whole. The position's w is forced to 1, whatever the caller passed.
SpawnPropRequest::SpawnPropRequest(const goGameObject* spawner, Vec4 at, const char* name, bool propFlag)
    : owner(LuaRequestTarget::Of(spawner)), position(Vec4_SetW(at, Vec4_Splat(1.0f))), propName{},
      propNameHash(name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0),
      flag(propFlag ? 1 : 0) {
    LuaRequest_CopyText(propName, sizeof propName, name);
}

void SpawnPropRequest::Execute(RequestContext*) {
    goGameObject* object = owner.Resolve();
    if (object == nullptr || spawn_requests::g_spawn.spawnProp == nullptr) return;
    spawn_requests::g_spawn.spawnProp(propNameHash, position, flag != 0,
                                      goGameObject_GetPackageContext(object));
}

SpawnWildlifeRequest::SpawnWildlifeRequest(const goGameObject* spawnerObject,
                                           const SpawnWildlifeParams& wildlife, bool placed, const Mat44& at)
    : spawner(LuaRequestTarget::Of(spawnerObject)), params(wildlife), hasTransform(placed ? 1 : 0),
      transform(at) {}

void SpawnWildlifeRequest::Execute(RequestContext*) {
    goGameObject* object = spawner.Resolve();
    const LuaSpawnServices& spawn = spawn_requests::g_spawn;
    if (object == nullptr || spawn.spawnWildlife == nullptr) return;
    goGameObject* animal = spawn.spawnWildlife(object, params);
    // Without a transform the animal is neither placed nor set moving here, whatever startIdle
    // says. With one, the placement is published before the movement starts.
    if (hasTransform == 0) return;
    if (animal != nullptr) {
        animal->transform.local = transform; // the world placement, without parent conversion
        LuaRequest_PublishTransform(animal);
    }
    if (params.startIdle == 0 && animal != nullptr && spawn.startMoving != nullptr) spawn.startMoving(animal);
}

void LuaSpawnServices_Set(const LuaSpawnServices* services) {
    spawn_requests::g_spawn = services != nullptr ? *services : LuaSpawnServices{};
}

const LuaSpawnServices& LuaSpawnServices_Get() {
    return spawn_requests::g_spawn;
}
