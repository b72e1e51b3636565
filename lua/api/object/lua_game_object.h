// "GameObject" values: what a Lua argument stands for and how an object goes back to Lua. A
// box holds a GameObjectId and is resolved at every use, so a box outlives its object and then
// stands for nothing. LuaToGameObject takes, in this order: a "GameObject" box (valid, not a
// sub-object, found in its pool); a "Creature" or "Player" box (the object of the id's soldier);
// an "AI" box (its object's creature brain's AI, then that AI's creature's object); a "Weapon"
// box; a "Breakable" box whose object's controller is a breakable; then a point of interest and
// an "FX" box through their owners' resolvers. Only full userdata are read. VM thread.
//
//   goGameObject* object = LuaCheckGameObject(L, 1);   // or the unbox error for argument 1
//   LuaPushGameObjectHandle(L, object);                // the memoized box, or nil
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct lua_State;
struct LuaClassDesc;
class goClient;
class goGameObject;
class goGameObjectController;
struct bhvrEvent;

/// The game object a Lua value stands for, or null. Raises only through the "FX" resolver
/// ("Trying to use effect before it is spawned.").
goGameObject* LuaToGameObject(lua_State* L, int index);
/// The same, or the unbox error for the index (class "GameObject").
goGameObject* LuaCheckGameObject(lua_State* L, int index);
/// Pushes the object's memoized box; nil for null or an object without a valid id.
void LuaPushGameObjectHandle(lua_State* L, goGameObject* object);
/// The "GameObject" descriptor.
const LuaClassDesc* LuaGameObjectClass();
/// The object's controller kind, kGoControllerNull (0) without a controller.
int32_t LuaGameObjectControllerKind(const goGameObject* object);

// The class's hooks and metamethods (the descriptor holds them)
/// Resolves in the source state, pushes the object's box (nil for id 0) into the target; false
/// when the value is no game object.
bool LuaGameObject_TransferValue(lua_State* source, int index, lua_State* target);
/// Writes the boxed id (a value that is no object box counts as id 0) as an object reference.
bool LuaGameObject_WriteId(lua_State* L, int index, void* buffer, uint32_t capacity, uint32_t* written);
/// Reads an object reference (an empty, malformed or longer record is refused: false) and pushes
/// the object it names, or nil.
bool LuaGameObject_ReadId(lua_State* L, const void* data, uint32_t length);
/// "%s '%s'": the box's class name and the object's name; false (nothing written) for no object.
bool LuaGameObject_Describe(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length);
/// "__eq": true when both values resolve to the same object.
int LuaGameObject_Equal(lua_State* L);
/// "__isnil": true when argument 1 is no live game object; never raises.
int LuaGameObject_IsNil(lua_State* L);

/// The services of other subsystems the game-object API calls. The app installs the ones that
/// exist; a null entry answers the neutral value beside it, and those nothing installs are seam
/// rows. Main thread, at start-up or in tests.
struct LuaGameObjectServices {
    // Lua AI and creature API
    /// GameObjectId::GetSoldier: the game object of the soldier of the object the id names;
    /// null (and a null entry): none.
    goGameObject* (*soldierObject)(uint64_t id);
    /// LuaToPOI: the game object of the point of interest the value stands for; null: none.
    goGameObject* (*poiObject)(lua_State* L, int index);
    // Lua world API
    /// The "FX" resolver: a spawned effect's game object; raises "Trying to use effect before it
    /// is spawned." for an unspawned one; null for anything else (and a null entry).
    goGameObject* (*fxObject)(lua_State* L, int index);

    // Showing and hiding: Go_SetClientsActive (mode 1 on, 2 off); null: nothing changes.
    bool (*setClientsActive)(goGameObject* object, int32_t mode, int32_t clientType, bool immediate,
                             int32_t filter);
    // Render jobs and scene resources
    /// goGameObject::RecordMaterialSwap; null: nothing recorded.
    void (*recordMaterialSwap)(goGameObject* object, uint64_t key, int32_t level);
    /// A render model client asks for (true) or lets go of (false) its textures' high mips.
    void (*requestHighMips)(goClient* model, bool load);
    /// Stores the object's 16-bit emissive scale; null: not stored.
    void (*setEmissiveScale)(goGameObject* object, uint16_t half);

    // Level entities
    /// The entity system's handler of spawned objects' events ("WasSpawned"); null: none is.
    void (*spawnedEventHandler)(goGameObject* object, const bhvrEvent& event, void* context);
    /// The object its marker element's spawner link names ("Spawner"); null: none.
    goGameObject* (*spawnerOf)(goGameObject* object);

    // Collision
    /// The sphere around the object's active collision clients (centre, radius in w), all zero
    /// without one ("GetBoundingSphere"); null: all zero.
    Vec4 (*boundingSphere)(goGameObject* object);
};
void LuaGameObjectServices_Set(const LuaGameObjectServices* services);
const LuaGameObjectServices& LuaGameObjectServices_Get();
