// Boxes: the full userdata through which scripts hold engine objects. Word 0 of every box body
// is its tag, the body address XOR the address of its class descriptor, so the class check is
// two loads and an XOR and never touches the descriptor (a foreign userdata just fails it).
// Object boxes hold a GameObjectId and are memoized per VM (one object, one box, so `==` and
// table keys work); pointer boxes hold a raw pointer of something that outlives the VM and are
// memoized by pointer and class; handle boxes hold the owner's id and a byte offset.
//
//   BoxAndMemoize(L, GameObjectId_Of(object));            // pushes the box (or nil)
//   if (LuaCheckTag(L, 1, &g_LuaClassGameObject)) ...     // yes or no
//   void* body = LuaCheckBox(L, 1, &g_LuaClassGameObject); // or the unbox error
//
// Main thread (the VM's thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lua/hooks/lua_hooks.h" // LuaPushGameObjectOrNil
#include "lua/lua_class.h"       // LuaPushClassMetatable

struct lua_State;
struct LuaClassDesc;
class goClient;
class goGameObject;
class goGameObjectController;
class LuaSubObjectClient;

constexpr size_t kLuaBoxSize = 24;
/// Class type ids live in bits 54-63 of a pointer memo key; addresses must stay below.
constexpr int32_t kLuaBoxPtrTypeShift = 54;
constexpr int32_t kLuaObjectListCapacity = 128;

/// A box body: the tag, then the payload.
struct LuaBoxBody {
    uintptr_t tag;
    uint64_t word1;
    uint64_t word2;
};

/// The descriptor a tag names (body XOR tag); null for a null body.
inline const LuaClassDesc* LuaBox_Decode(const void* body) {
    if (body == nullptr) return nullptr;
    return reinterpret_cast<const LuaClassDesc*>(reinterpret_cast<uintptr_t>(body) ^
                                                 *static_cast<const uintptr_t*>(body));
}
inline uintptr_t LuaBox_Tag(const void* body, const LuaClassDesc* desc) {
    return reinterpret_cast<uintptr_t>(body) ^ reinterpret_cast<uintptr_t>(desc);
}

/// {body, decoded descriptor} of a full or light userdata with a non-null body; {null, null}
/// otherwise. A full userdata shorter than a word is no box.
struct LuaUntagged {
    void* body;
    const LuaClassDesc* desc;
};
LuaUntagged LuaUntagUserdata(lua_State* L, int index);
/// Whether the value is a box of exactly that class.
bool LuaCheckTag(lua_State* L, int index, const LuaClassDesc* desc);
/// A "Vector" box (its tag, then x, y, z as floats): out = (x, y, z, 1); false for anything else.
bool LuaToVector(lua_State* L, int index, float out[4]);
/// Pushes a new "Vector" box of x, y, z.
void LuaPushVector(lua_State* L, const float* xyz);
/// The body of a box of that class, or the unbox error.
void* LuaCheckBox(lua_State* L, int index, const LuaClassDesc* desc);
/// The pointer a pointer box of exactly that class holds at the index; null for anything else
/// (nil, another class, no box). Never raises.
void* LuaToBoxedObject(lua_State* L, int index, const LuaClassDesc* desc);

/// Pushes a new, unmemoized box {tag, pointer} of the class with its metatable.
void LuaPushPointerBox(lua_State* L, const LuaClassDesc* desc, void* pointer);
/// Pushes the memoized box of an id: nil for an invalid id; a Lua error when a valid id
/// resolves to nothing and no box is memoized.
void BoxAndMemoize(lua_State* L, uint64_t id);
/// BoxAndMemoize(first) then BoxAndMemoize(second), cheaper.
void BoxAndMemoizePair(lua_State* L, uint64_t first, uint64_t second);
/// Pushes the memoized pointer box of (pointer, class): nil for a null pointer or class.
void BoxAndMemoizePointer(lua_State* L, void* pointer, const LuaClassDesc* desc);
/// As BoxAndMemoizePointer, and the box is entered under the package whose memory holds the
/// record (the package is a key, never read) so that LuaForgetPackagePointers kills it; a null
/// package is BoxAndMemoizePointer.
void BoxAndMemoizePackagePointer(lua_State* L, void* pointer, const LuaClassDesc* desc, const void* package);
/// For a package whose records go: every pointer box entered under it leaves "__udata_ptr" and
/// dies (it holds no pointer, no class check takes it, any use raises the unbox error with
/// "(nil reference)"). Stack unchanged.
void LuaForgetPackagePointers(lua_State* L, const void* package);
/// The package the memoized box of (pointer, class) was entered under, or null: what a box
/// made from a field of that record is entered under in turn.
const void* LuaPointerBoxPackage(lua_State* L, const void* pointer, const LuaClassDesc* desc);
/// Whether the value is a box LuaForgetPackagePointers killed.
bool LuaIsDeadPointerBox(lua_State* L, int index);
/// Re-tags the memoized box of the object when its class changed. Stack unchanged.
void LuaRefreshObjectBoxClass(lua_State* L, goGameObject* object);
/// Pushes a new box {tag, word} of the class with its metatable (handles, large integers).
void LuaPushWordBox(lua_State* L, const LuaClassDesc* desc, uint64_t word);
/// The word of a box {tag, word} of the class; false for any other value.
bool LuaToWordBox(lua_State* L, int index, const LuaClassDesc* desc, uint64_t* word);
/// Pushes a new handle box {tag, owner id, offset}; nil for a null owner or class.
void LuaPushHandleBox(lua_State* L, goClient* owner, uint64_t offset, const LuaClassDesc* desc);

/// The id of a game object or one of its sub-objects (kind and index packed); 0: none.
uint64_t LuaScriptObjectId(goClient* client);
void LuaPushScriptObject(lua_State* L, goClient* client);

/// The box of the game object a controller is bound to; nil for none.
void LuaPushGameObject(lua_State* L, goGameObjectController* controller);
/// The box of the game object a component reaches through its controller (an AI controller's
/// creature, say): component, controller, game object; nil when a link is null.
template <class Component> void LuaPushControllerObject(lua_State* L, Component* component) {
    LuaPushGameObject(L, component != nullptr ? component->controller : nullptr);
}
/// The game object or sub-object an argument stands for: the toGameObject hook's answer, else
/// a "SoundEmitter" or "NavCurve" box, or an object box (one this VM memoized under its id),
/// whose id still resolves; null otherwise.
goClient* LuaToObjectArg(lua_State* L, int index);
/// Method: whether arguments 1 and 2 stand for the same object (two of none compare equal).
int LuaIsSameObject(lua_State* L);

/// Up to 128 objects with the index of the last one (-1: empty), as object searches fill it.
struct LuaObjectList {
    goGameObject* objects[kLuaObjectListCapacity];
    int32_t top = -1;
};
/// Pushes a table of the list's boxes, popping the list from its top down: {last, ..., first}.
void LuaPushGameObjectArray(lua_State* L, LuaObjectList* list);

/// Creates the registry's weak-valued memo tables ("__udata", "__udata_ptr", "__udata_level",
/// "__udata_token", "__udata_cleanup") that boxes are memoised in.
void LuaCreateMemoTables(lua_State* L);
void LuaRegisterUdataCleanup(lua_State* L, int index);
void LuaPinUserdata(lua_State* L, int index);
void LuaUnpinUserdata(lua_State* L, const void* payload);
void LuaRegisterPinnedAllocCleanup(lua_State* L, int (*function)(lua_State*));

bool LuaOptBoolean(lua_State* L, int index, bool fallback);
/// The body when the value is a userdata whose metatable is the class metatable; else null.
void* LuaToUserdataOfClass(lua_State* L, int index, const LuaClassDesc* desc);
/// Whether the top value is raw-equal to the registry entry under the light-userdata key.
bool LuaIsRegistryValue(lua_State* L, const void* key);
/// The class name of a value: "(no argument)" beyond the top; for a userdata whose metatable
/// names a code-side class, "(nil reference)" when the metatable's "__isnil" (called
/// unprotected) says its object is gone, else the class's name; else its metatable's
/// "CLASSNAME" (a number as its text); null when none. The stack is left as found.
const char* LuaGetClassName(lua_State* L, int index);
/// LuaGetClassName when it gives a name, else the Lua type name of the value.
const char* LuaGetArgTypeName(lua_State* L, int index);
/// The sub-object client of the game object that argument 1 stands for, or null.
LuaSubObjectClient* LuaToSubObjectClient(lua_State* L);
/// The same, or the unbox error ("GameObject") for no object and "Object '%s' (argument #%d) is
/// not running a sub-object script" for an object without one.
LuaSubObjectClient* LuaCheckSubObjectClient(lua_State* L);

[[noreturn]] void LuaRaiseUnboxError(lua_State* L, int arg, const LuaClassDesc* expected);
[[noreturn]] void LuaRaiseExpectedOneOfError(lua_State* L, int arg,
                                             std::span<const LuaClassDesc* const> accepted);
