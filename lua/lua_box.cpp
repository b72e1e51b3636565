/*
 * Wraps engine objects, raw pointers, vectors and single words in Lua userdata and turns them back
 * into engine values. Each box starts with a tag that decodes to its class descriptor, and readers
 * compare that descriptor before they touch the payload behind it. Objects and memoized pointers
 * go through registry tables, so the same id or address yields the same box while that box is
 * alive. LuaCreateMemoTables has to run before the first push, because a table created on demand
 * by a lookup is strong and would keep its boxes alive. Pointers that belong to a package are also
 * recorded per package, so that LuaForgetPackagePointers can turn their boxes into dead ones that
 * raise an error when used.
 */
#include "lua/lua_box.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_class.h"
#include "lua/lua_neighbours.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns an id or a pointer key into a light userdata key for the registry tables. The result is
// compared as bits and must never be dereferenced.
void* KeyOf(uint64_t bits) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
}

// Leaves registry[name] on the stack, creating it as a strong table when absent.
void PushRegistryTable(lua_State* L, const char* name) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, name);
}

// The registry slot that also holds the object memo table: every object push looks it up, and a
// pointer key costs no string interning.
constinit char g_objectMemoKey = 0;

// Leaves registry["__udata"] on the stack, as PushRegistryTable does.
void PushObjectMemo(lua_State* L) {
    // The fast slot is filled by LuaCreateMemoTables with the same table that is stored as
    // "__udata". If it holds no table, the lookup falls back to the name.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &g_objectMemoKey);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    PushRegistryTable(L, "__udata");
}

// Creates a body with its tag and payload, sets the class metatable; the box stays on top.
void* NewBox(lua_State* L, const LuaClassDesc* desc, uint64_t word1, uint64_t word2) {
    auto* body = static_cast<LuaBoxBody*>(lua_newuserdata(L, kLuaBoxSize));
    // The tag is made from the body's address as well as the class, so it can be computed only
    // after the allocation, and again whenever a box changes class.
    body->tag = LuaBox_Tag(body, desc);
    body->word1 = word1;
    body->word2 = word2;
    LuaPushClassMetatable(L, desc);
    lua_setmetatable(L, -2);
    return body;
}

// A client that reports no script class is boxed as a plain GameObject, so the result is never
// null.
const LuaClassDesc* ClassOf(goClient* client) {
    const LuaClassDesc* desc = client->GetType();
    return desc != nullptr ? desc : &g_LuaClassGameObject;
}

} // namespace

// Gives the body and its decoded class, or two nulls. The length test covers the tag alone, so a
// caller that reads payload words has to check the length for them itself.
LuaUntagged LuaUntagUserdata(lua_State* L, int index) {
    // Full userdata only: a light userdata may be any bits a script got hold of (the memo keys
    // are ids), so it is never read.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(uintptr_t))
        return {nullptr, nullptr};
    void* body = lua_touserdata(L, index);
    if (body == nullptr) return {nullptr, nullptr};
    return {body, LuaBox_Decode(body)};
}

bool LuaCheckTag(lua_State* L, int index, const LuaClassDesc* desc) {
    // The null test matters: a value that is no box also yields a null desc, and would otherwise
    // match a null class.
    return desc != nullptr && LuaUntagUserdata(L, index).desc == desc;
}

// Pushes a new box of 8 tag bytes and three floats, 20 bytes in all where a pointer has 8. Vectors
// are not memoized, so two pushes of equal components give two userdata.
void LuaPushVector(lua_State* L, const float* xyz) {
    auto* body = static_cast<uint8_t*>(lua_newuserdata(L, sizeof(uintptr_t) + 3 * sizeof(float)));
    const uintptr_t tag = LuaBox_Tag(body, &g_LuaClassVector);
    std::memcpy(body, &tag, sizeof tag);
    std::memcpy(body + sizeof tag, xyz, 3 * sizeof(float));
    LuaPushClassMetatable(L, &g_LuaClassVector);
    lua_setmetatable(L, -2);
}

bool LuaToVector(lua_State* L, int index, float out[4]) {
    // One length check covers the tag and the components (a hot read: scripts pass vectors).
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < 8 + 3 * sizeof(float)) return false;
    const auto* bytes = static_cast<const uint8_t*>(lua_touserdata(L, index));
    if (bytes == nullptr || LuaBox_Decode(bytes) != &g_LuaClassVector) return false;
    std::memcpy(out, bytes + 8, 3 * sizeof(float));
    // The box stores three components, and the fourth is always filled with 1. When the function
    // returns false, out is left untouched.
    out[3] = 1.0f;
    return true;
}

// Raises a Lua error on a mismatch instead of returning null, so callers can use the body without
// a test.
void* LuaCheckBox(lua_State* L, int index, const LuaClassDesc* desc) {
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (desc == nullptr || box.desc != desc) LuaRaiseUnboxError(L, index, desc);
    return box.body;
}

void* LuaToBoxedObject(lua_State* L, int index, const LuaClassDesc* desc) {
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (desc == nullptr || box.desc != desc) return nullptr;
    // A box of the class is at least {tag, pointer}: a shorter userdata never decodes to it.
    if (lua_type(L, index) == LUA_TUSERDATA && lua_rawlen(L, index) < 2 * sizeof(void*)) return nullptr;
    // Word 1, right after the tag, is the pointer. A null result can mean a wrong class or a box
    // that holds a null pointer; callers cannot tell the two apart.
    return static_cast<void* const*>(box.body)[1];
}

namespace {

// Pushes the memoized box of a valid id (made and memoized when absent); `memo` is the memo
// table's index counted from the top, as it is on entry.
void PushMemoizedBox(lua_State* L, int memo, uint64_t id) {
    lua_rawgetp(L, memo, KeyOf(id));
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    // An id can carry the valid bit and still name a client that is gone. That raises an error
    // with the id's parts, while an id without the bit never gets this far and becomes nil in the
    // callers.
    goClient* client = GameObjectId_ResolveClient(id);
    if (client == nullptr) {
        const GameObjectIdParts parts = GameObjectId_Unpack(id);
        luaL_error(L, "GameObjectId passed to BoxAndMemoize returned null  l %d n %d i %d s %d c %d \n",
                   int(parts.poolId), int(parts.slot), int(parts.spawnArray), int(parts.kind),
                   int(parts.index));
    }
    NewBox(L, ClassOf(client), id, 0);
    lua_pushlightuserdata(L, KeyOf(id));
    lua_pushvalue(L, -2);
    // The box, the key and the value now lie above the entry position, hence the 3. With memo at
    // -1 the table is at -4, and with memo at -2, as for the second of a pair, it is at -5. The
    // call pops the key and the value and leaves the box on top.
    lua_settable(L, memo - 3);
}

// luaL_checkstack's check and message, one call fewer: object pushes are the hot path.
void CheckBoxStack(lua_State* L, int slots) {
    if (lua_checkstack(L, slots) == 0) luaL_error(L, "stack overflow (%s)", "BoxAndMemoize");
}

} // namespace

void BoxAndMemoize(lua_State* L, uint64_t id) {
    if ((id & kGoIdValid) == 0) {
        lua_pushnil(L);
        return;
    }
    CheckBoxStack(L, 6);
    PushObjectMemo(L);
    PushMemoizedBox(L, -1, id);
    // Drops the memo table from under the box, so the net effect is one pushed value, as in the
    // nil case.
    lua_remove(L, -2);
}

// Always leaves exactly two values, with nil in the place of an invalid id, so callers can rely on
// fixed positions.
void BoxAndMemoizePair(lua_State* L, uint64_t first, uint64_t second) {
    const bool firstValid = (first & kGoIdValid) != 0;
    const bool secondValid = (second & kGoIdValid) != 0;
    if (!firstValid && !secondValid) {
        lua_pushnil(L);
        lua_pushnil(L);
        return;
    }
    // One stack check and one memo lookup for both: hooks pass objects in pairs.
    CheckBoxStack(L, 7);
    PushObjectMemo(L);
    if (firstValid)
        PushMemoizedBox(L, -1, first);
    else
        lua_pushnil(L);
    // The first value lies on top of the memo table by now, whether it is a box or nil, so the
    // table has moved from -1 to -2.
    if (secondValid)
        PushMemoizedBox(L, -2, second);
    else
        lua_pushnil(L);
    // The stack is memo, first, second; taking out -3 leaves the two results in order.
    lua_remove(L, -3);
}

namespace {
// A pointer box's key: the address with the class's type id above it, so one address boxed as two
// classes gets two boxes.
uint64_t PointerKey(const void* pointer, const LuaClassDesc* desc) {
    // The two halves stay apart only while the address fits below kLuaBoxPtrTypeShift and the type
    // id is not negative. Callers therefore turn away a negative m_typeId before asking for a key.
    return uint64_t(reinterpret_cast<uintptr_t>(pointer)) | (uint64_t(desc->m_typeId) << kLuaBoxPtrTypeShift);
}
} // namespace

// Pushes a box of two words, tag and pointer, without memoizing it: each call makes a new
// userdata, even for the same address.
void LuaPushPointerBox(lua_State* L, const LuaClassDesc* desc, void* pointer) {
    struct PointerBox {
        uintptr_t tag;
        void* pointer;
    };
    luaL_checkstack(L, 2, "LuaPushPointerBox");
    auto* box = static_cast<PointerBox*>(lua_newuserdata(L, sizeof(PointerBox)));
    box->tag = LuaBox_Tag(box, desc);
    box->pointer = pointer;
    LuaPushClassMetatable(L, desc);
    lua_setmetatable(L, -2);
}

void BoxAndMemoizePointer(lua_State* L, void* pointer, const LuaClassDesc* desc) {
    // A class without a type id cannot form a key, so it is treated like a null pointer and gives
    // nil.
    if (pointer == nullptr || desc == nullptr || desc->m_typeId < 0) {
        lua_pushnil(L);
        return;
    }
    const uint64_t key = PointerKey(pointer, desc);
    luaL_checkstack(L, 6, "BoxAndMemoizePointer");
    PushRegistryTable(L, "__udata_ptr");
    lua_rawgetp(L, -1, KeyOf(key));
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    NewBox(L, desc, reinterpret_cast<uintptr_t>(pointer), 0);
    lua_pushlightuserdata(L, KeyOf(key));
    lua_pushvalue(L, -2);
    // The stack is memo, box, key, value, which puts the memo at -4. After the store, the table is
    // removed and the box alone remains.
    lua_settable(L, -4);
    lua_remove(L, -2);
}

namespace {

// A killed pointer box: tag of this class, no pointer, word 2 the class it had (for the error).
constinit LuaClassDesc g_LuaClassDeadPointerBox("(nil reference)", LuaClassDescUnregistered{});

int DeadBoxIsNil(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}

// Any read, write or method of a dead box: the unbox error for the class it was.
int DeadBoxUse(lua_State* L) {
    // The class the box had is read from word 2, but only if the value really is a dead box of
    // full length. Otherwise was stays null and the message names the class as '?'.
    const LuaUntagged box = LuaUntagUserdata(L, 1);
    const LuaClassDesc* was = nullptr;
    if (box.desc == &g_LuaClassDeadPointerBox && lua_rawlen(L, 1) >= kLuaBoxSize)
        was = reinterpret_cast<const LuaClassDesc*>(
            static_cast<uintptr_t>(static_cast<const LuaBoxBody*>(box.body)->word2));
    LuaRaiseUnboxError(L, 1, was);
}

constinit LuaClassMetamethodEntry g_deadBoxMetamethods[] = {
    {"__index", &DeadBoxUse},
    {"__newindex", &DeadBoxUse},
    {"__isnil", &DeadBoxIsNil},
    {nullptr, nullptr},
};

// Leaves the box at `index` dead: a stale box is refused, never read through.
void KillPointerBox(lua_State* L, int index) {
    // Made absolute because the new metatable is pushed before lua_setmetatable uses the index,
    // which would shift a negative one.
    index = lua_absindex(L, index);
    const LuaUntagged box = LuaUntagUserdata(L, index);
    // A box that is already dead is left alone: killing it twice would overwrite word 2 with the
    // dead class and lose the class it had.
    if (box.body == nullptr || box.desc == &g_LuaClassDeadPointerBox || lua_rawlen(L, index) < kLuaBoxSize)
        return;
    auto* body = static_cast<LuaBoxBody*>(box.body);
    // Set before the metatable is asked for, so that the metatable can be built with these
    // entries.
    g_LuaClassDeadPointerBox.m_metamethods = g_deadBoxMetamethods;
    body->tag = LuaBox_Tag(body, &g_LuaClassDeadPointerBox);
    body->word1 = 0;
    // box.desc was decoded before the tag was rewritten, so it still names the former class that
    // DeadBoxUse reports.
    body->word2 = reinterpret_cast<uintptr_t>(box.desc);
    LuaPushClassMetatable(L, &g_LuaClassDeadPointerBox);
    lua_setmetatable(L, index);
}

// Leaves registry["__udata_ptr_package"][package] on the stack (weak-valued), made when asked.
bool PushPackageBoxes(lua_State* L, const void* package, bool make) {
    PushRegistryTable(L, "__udata_ptr_package");
    lua_rawgetp(L, -1, package);
    // One value is left on the stack in every case. With make false and no table for the package,
    // that value is nil and the result is false, and the caller still has to pop it.
    if (lua_istable(L, -1) || !make) {
        lua_remove(L, -2);
        return lua_istable(L, -1);
    }
    lua_pop(L, 1);
    lua_newtable(L);
    // Weak values keep this record from holding on to a box that scripts have dropped.
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // Stack: outer table, new table, copy. The copy is stored in the outer table at -3 and popped;
    // then the outer table is removed and the new one stays.
    lua_rawsetp(L, -3, package);
    lua_remove(L, -2);
    return true;
}

} // namespace

void BoxAndMemoizePackagePointer(lua_State* L, void* pointer, const LuaClassDesc* desc, const void* package) {
    BoxAndMemoizePointer(L, pointer, desc);
    // A null package gives an ordinary memoized pointer box with no owner recorded. Nil is left as
    // it is, since there is no box to record.
    if (package == nullptr || lua_isnil(L, -1)) return;
    luaL_checkstack(L, 4, "BoxAndMemoizePackagePointer");
    const uint64_t key = PointerKey(pointer, desc);
    PushPackageBoxes(L, package, true);
    // The package's table is on top and the box right below it. The box is stored under the same
    // key as in the pointer memo, which lets the forgetting loop use one key for all three tables.
    lua_pushvalue(L, -2);
    lua_rawsetp(L, -2, KeyOf(key));
    lua_pop(L, 1);
    // Remembers the package by key, so LuaPointerBoxPackage can answer from the address and class
    // without needing the box. Pushing the same key for another package replaces the owner.
    PushRegistryTable(L, "__udata_ptr_owner");
    lua_pushlightuserdata(L, const_cast<void*>(package));
    lua_rawsetp(L, -2, KeyOf(key));
    lua_pop(L, 1);
}

const void* LuaPointerBoxPackage(lua_State* L, const void* pointer, const LuaClassDesc* desc) {
    if (pointer == nullptr || desc == nullptr || desc->m_typeId < 0) return nullptr;
    const uint64_t key = PointerKey(pointer, desc);
    luaL_checkstack(L, 2, "LuaPointerBoxPackage");
    PushRegistryTable(L, "__udata_ptr_owner");
    lua_rawgetp(L, -1, KeyOf(key));
    const void* package = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 2);
    return package;
}

// Kills each surviving box recorded for the package and clears its traces in the memo and owner
// tables. Scripts may go on holding such a box, but using it then raises an error instead of
// following the old pointer.
void LuaForgetPackagePointers(lua_State* L, const void* package) {
    if (L == nullptr || package == nullptr) return;
    luaL_checkstack(L, 8, "LuaForgetPackagePointers");
    // The failed lookup still left a nil on the stack, which has to go.
    if (!PushPackageBoxes(L, package, false)) {
        lua_pop(L, 1);
        return;
    }
    PushRegistryTable(L, "__udata_ptr");
    PushRegistryTable(L, "__udata_ptr_owner");
    // Stack: boxes, memo, owners. The memo entry goes only when it is still this box.
    lua_pushnil(L);
    // With the key on top, the boxes table is at -4. After a step the stack is boxes, memo,
    // owners, key, box. The loop writes to the memo and owner tables, never to the table being
    // walked, so the traversal stays valid.
    while (lua_next(L, -4) != 0) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -5);
        if (lua_rawequal(L, -1, -2)) {
            lua_pushvalue(L, -3);
            lua_pushnil(L);
            // Stack: boxes, memo, owners, key, box, memo value, key, nil, so the memo is at -7.
            // Setting nil removes the entry, and the next push of this address makes a new box.
            lua_rawset(L, -7);
        }
        lua_pop(L, 1);
        lua_pushvalue(L, -2);
        lua_rawget(L, -4);
        // The owner entry is cleared only while it still names this package; the same address and
        // class may since have been recorded for another one.
        if (lua_touserdata(L, -1) == package) {
            lua_pushvalue(L, -3);
            lua_pushnil(L);
            lua_rawset(L, -6);
        }
        lua_pop(L, 1);
        KillPointerBox(L, -1);
        // Pops the box but keeps the key, which the next lua_next needs.
        lua_pop(L, 1);
    }
    lua_pop(L, 3);
    // Drops the package's own table as well, so a later push for the same package address starts
    // with an empty one.
    PushRegistryTable(L, "__udata_ptr_package");
    lua_pushnil(L);
    lua_rawsetp(L, -2, package);
    lua_pop(L, 1);
}

bool LuaIsDeadPointerBox(lua_State* L, int index) {
    return LuaUntagUserdata(L, index).desc == &g_LuaClassDeadPointerBox;
}

// Brings an object's memoized box in line with the class the object has now. The box is changed in
// place, so scripts that already hold it see the new class and the memo entry stays right.
void LuaRefreshObjectBoxClass(lua_State* L, goGameObject* object) {
    if (object == nullptr) return;
    const uint64_t id = GameObjectId_Of(object);
    if ((id & kGoIdValid) == 0) return;
    luaL_checkstack(L, 4, "LuaRefreshObjectBoxClass");
    PushObjectMemo(L);
    lua_rawgetp(L, -1, KeyOf(id));
    const LuaUntagged box = LuaUntagUserdata(L, -1);
    const LuaClassDesc* now = ClassOf(object);
    // Without a memoized box the lookup gives nil, body is null and nothing is done: the next push
    // picks the current class anyway.
    if (box.body != nullptr && box.desc != now) {
        auto* body = static_cast<LuaBoxBody*>(box.body);
        body->tag = LuaBox_Tag(body, now);
        body->word1 = id;
        body->word2 = 0;
        LuaPushClassMetatable(L, now);
        lua_setmetatable(L, -2);
    }
    lua_pop(L, 2);
}

// Game objects and other clients get their ids from different functions, so the kind is tested
// first; that test is also what makes the cast valid. Null gives 0, which lacks the valid bit and
// is pushed as nil.
uint64_t LuaScriptObjectId(goClient* client) {
    if (client == nullptr) return 0;
    if (client->IsGameObject()) return GameObjectId_Of(static_cast<goGameObject*>(client));
    return GameObjectId_OfClient(client);
}

// Pushes a new 16-byte box, the tag and one word, on each call. Equal words give different
// userdata, so scripts can compare them by value only if the class has an "__eq".
void LuaPushWordBox(lua_State* L, const LuaClassDesc* desc, uint64_t word) {
    auto* body = static_cast<uint64_t*>(lua_newuserdata(L, 2 * sizeof(uint64_t)));
    body[0] = LuaBox_Tag(body, desc);
    body[1] = word;
    LuaPushClassMetatable(L, desc);
    lua_setmetatable(L, -2);
}

bool LuaToWordBox(lua_State* L, int index, const LuaClassDesc* desc, uint64_t* word) {
    // The length is tested as well as the tag, because the tag check alone guarantees no payload
    // word. On failure *word is left untouched.
    if (lua_type(L, index) != LUA_TUSERDATA || !LuaCheckTag(L, index, desc) ||
        lua_rawlen(L, index) < 2 * sizeof(uint64_t))
        return false;
    std::memcpy(word, static_cast<const uint8_t*>(lua_touserdata(L, index)) + sizeof(uint64_t), sizeof *word);
    return true;
}

void LuaPushHandleBox(lua_State* L, goClient* owner, uint64_t offset, const LuaClassDesc* desc) {
    if (owner == nullptr || desc == nullptr) {
        lua_pushnil(L);
        return;
    }
    luaL_checkstack(L, 3, "LuaPushHandleBox");
    // Word 1 is the owner's id and word 2 the offset, so the box holds no direct pointer to the
    // owner. It is not memoized.
    NewBox(L, desc, LuaScriptObjectId(owner), offset);
}

void LuaPushScriptObject(lua_State* L, goClient* client) {
    if (client == nullptr) {
        lua_pushnil(L);
        return;
    }
    BoxAndMemoize(L, LuaScriptObjectId(client));
}

void LuaPushGameObject(lua_State* L, goGameObjectController* controller) {
    LuaPushGameObjectOrNil(L, controller != nullptr ? controller->gameObject : nullptr);
}

goClient* LuaToObjectArg(lua_State* L, int index) {
    // The memo lookup below pushes values before the argument is compared, so a relative index
    // would point at the wrong slot.
    index = lua_absindex(L, index);
    if (goGameObject* object = LuaToGameObject(L, index)) return object;
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.body == nullptr || lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const uint64_t id = static_cast<const LuaBoxBody*>(box.body)->word1;
    // Sound-emitter and curve boxes hold the id of the client they stand for.
    if (box.desc == &g_LuaClassSoundEmitter || box.desc == &g_LuaClassNavCurve)
        return GameObjectId_ResolveClient(id);
    // Only a box this VM memoized under its word 1 is an object box: a pointer box of a plain
    // class has a pointer there, never to be taken for an id.
    if ((id & kGoIdValid) == 0) return nullptr;
    luaL_checkstack(L, 3, "LuaToObjectArg");
    PushObjectMemo(L);
    lua_rawgetp(L, -1, KeyOf(id));
    // Raw equality asks whether the memo holds this very userdata, not one with equal contents.
    // The memo table and the looked-up value are popped before the id is resolved.
    const bool memoized = lua_rawequal(L, -1, index) != 0;
    lua_pop(L, 2);
    return memoized ? GameObjectId_ResolveClient(id) : nullptr;
}

// Compares the clients the arguments resolve to, not the boxes, so a sound emitter's box equals
// the object box of the client it stands for.
int LuaIsSameObject(lua_State* L) {
    lua_pushboolean(L, LuaToObjectArg(L, 1) == LuaToObjectArg(L, 2));
    return 1;
}

// Builds a Lua array from the list, last object first, and empties the list. With top at 2,
// objects 2, 1 and 0 land at Lua indexes 1, 2 and 3. A top of -1 means empty and gives an empty
// table.
void LuaPushGameObjectArray(lua_State* L, LuaObjectList* list) {
    int32_t top = list->top;
    // top is an index, not a count, so it is held between -1 and capacity - 1 before it sizes the
    // table and indexes the array.
    if (top >= kLuaObjectListCapacity) top = kLuaObjectListCapacity - 1;
    if (top < -1) top = -1;
    lua_createtable(L, top + 1, 0);
    int n = 0;
    for (; top >= 0; --top) {
        LuaPushGameObjectOrNil(L, list->objects[top]);
        lua_rawseti(L, -2, ++n);
    }
    list->top = -1;
}

void LuaCreateMemoTables(lua_State* L) {
    static constexpr const char* kMemoTables[] = {"__udata", "__udata_ptr", "__udata_level", "__udata_token",
                                                  "__udata_cleanup"};
    // One metatable with weak values is shared by all the memo tables: a box that scripts no
    // longer hold can be collected, and its entry goes with it.
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    for (const char* name : kMemoTables) {
        lua_newtable(L);
        lua_pushvalue(L, -2);
        lua_setmetatable(L, -2);
        if (std::strcmp(name, "__udata") == 0) {
            // The same table is stored under the pointer key and under its name, so both ways
            // PushObjectMemo can take lead to the same boxes.
            lua_pushvalue(L, -1);
            lua_rawsetp(L, LUA_REGISTRYINDEX, &g_objectMemoKey);
        }
        lua_setfield(L, LUA_REGISTRYINDEX, name);
    }
    lua_pop(L, 1);
}

void LuaRegisterUdataCleanup(lua_State* L, int index) {
    index = lua_absindex(L, index);
    void* body = lua_touserdata(L, index);
    if (body == nullptr) return;
    PushRegistryTable(L, "__udata_cleanup");
    lua_pushvalue(L, index);
    // Keyed by the body's address. The table is one of the weak ones from LuaCreateMemoTables, so
    // being listed here does not keep the userdata alive.
    lua_rawsetp(L, -2, body);
    lua_pop(L, 1);
}

void LuaPinUserdata(lua_State* L, int index) {
    index = lua_absindex(L, index);
    auto* body = static_cast<unsigned char*>(lua_touserdata(L, index));
    if (body == nullptr) return;
    PushRegistryTable(L, "__pinned");
    lua_pushvalue(L, index);
    // The key is the address just past the tag, the payload, so that LuaUnpinUserdata can be
    // called with the payload pointer alone. The table is made without a weak mode, so the entry
    // keeps the userdata alive until it is unpinned.
    lua_rawsetp(L, -2, body + sizeof(uintptr_t));
    lua_pop(L, 1);
}

// The pointer must be the one past the tag that LuaPinUserdata used as key. For a payload that is
// not pinned, this sets an absent entry to nil and changes nothing.
void LuaUnpinUserdata(lua_State* L, const void* payload) {
    PushRegistryTable(L, "__pinned");
    lua_pushnil(L);
    lua_rawsetp(L, -2, payload);
    lua_pop(L, 1);
}

void LuaRegisterPinnedAllocCleanup(lua_State* L, int (*function)(lua_State*)) {
    PushRegistryTable(L, "__pinned_alloc_cleanup");
    lua_pushcfunction(L, function);
    lua_pushboolean(L, 1);
    // The function itself is the key and true the value, so registering the same function again
    // leaves a single entry.
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool LuaOptBoolean(lua_State* L, int index, bool fallback) {
    // There is no conversion by truthiness: nil, a missing argument or the number 0 all give the
    // fallback.
    if (lua_type(L, index) != LUA_TBOOLEAN) return fallback;
    return lua_toboolean(L, index) != 0;
}

// Recognizes the class by its metatable instead of the tag, so it also accepts light userdata,
// whose bits must not be read as a box.
void* LuaToUserdataOfClass(lua_State* L, int index, const LuaClassDesc* desc) {
    index = lua_absindex(L, index);
    const int type = lua_type(L, index);
    if ((type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA) || desc == nullptr) return nullptr;
    if (!lua_getmetatable(L, index)) return nullptr;
    LuaPushClassMetatable(L, desc);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same ? lua_touserdata(L, index) : nullptr;
}

// Compares the value on top of the stack with registry[key], so the caller must have pushed one.
// An absent key reads as nil and therefore equals a nil on top.
bool LuaIsRegistryValue(lua_State* L, const void* key) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, key);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    return same;
}

namespace {

// A number "CLASSNAME" as its text: the slot lives until the next number name on this thread.
thread_local char t_numberClassName[32];

} // namespace

const char* LuaGetClassName(lua_State* L, int index) {
    // With two values on the stack, index 3 and index -3 both end here, before lua_absindex or a
    // metatable lookup sees them.
    if (index > lua_gettop(L) || (index < 0 && -index > lua_gettop(L))) return "(no argument)";
    index = lua_absindex(L, index);
    if (!lua_getmetatable(L, index)) return nullptr;
    const int type = lua_type(L, index);
    // Userdata whose metatable carries a class descriptor takes its name from there. Other values,
    // and userdata without one, go on to the "CLASSNAME" field.
    if (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA) {
        lua_getfield(L, -1, "__codesideluaclass");
        if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
            const auto* desc = static_cast<const LuaClassDesc*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            lua_getfield(L, -1, "__isnil");
            bool gone = false;
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, index);
                lua_call(L, 1, 1); // unprotected: an error in it is the caller's
                gone = lua_toboolean(L, -1) != 0;
            }
            // Two values are on the stack either way: the metatable, and either the result of the
            // call or the "__isnil" field that was no function.
            lua_pop(L, 2);
            return gone ? "(nil reference)" : desc != nullptr ? desc->m_name : nullptr;
        }
        lua_pop(L, 1);
    }
    lua_getfield(L, -1, "CLASSNAME");
    const char* name = nullptr;
    if (lua_type(L, -1) == LUA_TSTRING) {
        name = lua_tostring(L, -1); // the metatable keeps it alive after the pop
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
        std::snprintf(t_numberClassName, sizeof t_numberClassName, LUA_NUMBER_FMT, lua_tonumber(L, -1));
        name = t_numberClassName;
    }
    lua_pop(L, 2);
    return name;
}

// Falls back to Lua's own type name, such as "number" or "table", when the value has no class
// name.
const char* LuaGetArgTypeName(lua_State* L, int index) {
    const char* name = LuaGetClassName(L, index);
    return name != nullptr ? name : luaL_typename(L, index);
}

void LuaRaiseUnboxError(lua_State* L, int arg, const LuaClassDesc* expected) {
    luaL_error(L, "Failed to unbox argument %d as a '%s' during method call -- got a '%s' instead", arg,
               expected != nullptr ? expected->m_name : "?", LuaGetArgTypeName(L, arg));
    // luaL_error does not return but is declared to return int; this lets callers treat the
    // function as one that never comes back.
    __builtin_unreachable();
}

void LuaRaiseExpectedOneOfError(lua_State* L, int arg, std::span<const LuaClassDesc* const> accepted) {
    char list[512] = {};
    size_t used = 0;
    for (const LuaClassDesc* desc : accepted) {
        if (used + 1 >= sizeof(list)) break;
        const int n = std::snprintf(list + used, sizeof(list) - used, "%s%s", used == 0 ? "" : ", ",
                                    desc != nullptr ? desc->m_name : "?");
        if (n < 0) break;
        // snprintf returns the length the text needed, not what it wrote. With used at 500 and 20
        // more characters needed, used becomes 520 and is cut back to 511; the test at the top of
        // the loop then stops, and the message carries a shortened list.
        used += size_t(n);
        if (used >= sizeof(list)) used = sizeof(list) - 1;
    }
    luaL_error(L, "Expected one of [%s] as argument #%d, but got a '%s' instead", list, arg,
               LuaGetArgTypeName(L, arg));
    __builtin_unreachable();
}

// The lenient form: argument 1 that is no game object, or an object for which no sub-object client
// is found, gives null and leaves the decision to the caller.
LuaSubObjectClient* LuaToSubObjectClient(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    return object != nullptr ? LuaSubObjectClientOf(object) : nullptr;
}

// The strict form of LuaToSubObjectClient. It keeps the two failures apart, an argument that is no
// game object and an object that runs no sub-object script, and raises an error for each, so the
// result is never null.
LuaSubObjectClient* LuaCheckSubObjectClient(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassGameObject);
    LuaSubObjectClient* client = LuaSubObjectClientOf(object);
    if (client == nullptr)
        luaL_error(L, "Object '%s' (argument #%d) is not running a sub-object script", object->GetName(), 1);
    return client;
}
