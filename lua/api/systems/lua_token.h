// The "Token" class: a box names an AI token by its id only, so it outlives the token. Every
// change goes to the token table as a request; what a script made is readable once the queue
// ran. Boxes are memoized per VM by id. Game thread.
//
//   LuaPushToken(L, id);                      // the VM's box of the id, nil for 0
//   const uint32_t id = LuaCheckTokenId(L, 1); // or the unbox error
#pragma once

#include <cstdint>

struct lua_State;
struct LuaClassDesc;
class goGameObject;

/// Fills the class's rows, metamethods, text and pickling pair once (LuaSystemsClassInit).
void LuaTokenClassInit();
const LuaClassDesc* LuaTokenClass();

/// Pushes the memoized box of the id; nil for 0.
void LuaPushToken(lua_State* L, uint32_t id);
/// The id of a Token box; 0 for any other value.
uint32_t LuaToTokenId(lua_State* L, int index);
/// The same, or the unbox error for a value that is no box or a box of id 0.
uint32_t LuaCheckTokenId(lua_State* L, int index);
/// The object's name, or "<null>" for an id that is not valid or does not resolve.
const char* LuaTokenObjectName(uint64_t id);

/// The token table's reassignment hook: calls `hook`(token, other object) in the object's
/// script (or its sub-object's), inside an immediate request scope; nothing when the object
/// runs no script or lacks the hook.
void LuaCallTokenHook(goGameObject* object, const char* hook, uint32_t tokenId, uint64_t otherId);
