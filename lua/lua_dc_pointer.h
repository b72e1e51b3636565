// Typed access to the component data types scripts hold: one family per bound type T,
// generated from lua/binding/data (LuaDcTraits<T> in lua/binding/lua_dc_types.h).
//
//   dc::tCamera* camera = LuaToDcPointer<dc::tCamera>(L, 2);   // null when it is none
//   LuaPushDcPointer(L, creature->Attachments);                 // nil for null
//
// A pointer box holds {tag, record pointer, 0} and does not own the record; a struct box holds
// {tag, copy of the record}. The tag (word 0) is the block address XOR the class descriptor's,
// so a fetch is a type check, a length check, a load and an XOR per class tried: no
// allocation, no name compare, no metatable. Light userdata is never read as a box.
//
// The class pointers are filled when the Lua server registers the data types
// (LuaRegisterSchemaClasses); before that every fetch gives null. VM thread.
#pragma once

#include "framework/schema/schema_types.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

#include <cstdint>
#include <cstring>

constexpr int32_t kLuaDcBoundTypeCount = 136;
/// Bytes in front of the record in a struct box (the tag).
constexpr size_t kLuaDcStructHeader = sizeof(uintptr_t);

/// The pointer class and, where the type has one, the struct class of each bound type.
struct LuaDcClasses {
    const LuaClassDesc* pointer;
    const LuaClassDesc* structure;
};
extern LuaDcClasses g_LuaDcClasses[kLuaDcBoundTypeCount];

/// Generated per bound type: kIndex (into g_LuaDcClasses), kAcceptsStruct, kHasSelf.
template <class T> struct LuaDcTraits;

namespace luadc {

// The block of a full userdata of at least one word.
inline unsigned char* Block(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(uintptr_t)) return nullptr;
    return static_cast<unsigned char*>(lua_touserdata(L, index));
}

inline bool Tagged(const unsigned char* block, const LuaClassDesc* desc) {
    uintptr_t tag;
    std::memcpy(&tag, block, sizeof(tag));
    return desc != nullptr && (tag ^ reinterpret_cast<uintptr_t>(block)) == reinterpret_cast<uintptr_t>(desc);
}

} // namespace luadc

/// The class a box of the value at `index` carries is `desc`: the box's block, else null.
inline unsigned char* LuaDcTaggedBlock(lua_State* L, int index, const LuaClassDesc* desc) {
    unsigned char* block = luadc::Block(L, index);
    return block != nullptr && luadc::Tagged(block, desc) ? block : nullptr;
}

/// The record a pointer box of class `desc` at `index` holds, or null. Never raises.
inline void* LuaTestPointerOfClass(lua_State* L, int index, const LuaClassDesc* desc) {
    const unsigned char* block = LuaDcTaggedBlock(L, index, desc);
    if (block == nullptr) return nullptr;
    void* record;
    std::memcpy(&record, block + kLuaDcStructHeader, sizeof(record));
    return record;
}

/// The same for argument 1 of a method call.
inline void* LuaTestSelfPointerOfClass(lua_State* L, const LuaClassDesc* desc) {
    return LuaTestPointerOfClass(L, 1, desc);
}

/// The struct class of T (null for the pointer-only types).
template <class T> const LuaClassDesc* LuaDcStructClass() {
    return g_LuaDcClasses[LuaDcTraits<T>::kIndex].structure;
}

/// The record of a pointer box of T at `index`, or null. Never raises.
template <class T> T* LuaTestDcPointer(lua_State* L, int index) {
    return static_cast<T*>(LuaTestPointerOfClass(L, index, g_LuaDcClasses[LuaDcTraits<T>::kIndex].pointer));
}

/// The copy inside a struct box of T at `index`, or null. Never raises.
template <class T> T* LuaTestDcStruct(lua_State* L, int index) {
    static_assert(LuaDcTraits<T>::kAcceptsStruct, "this type has no struct boxes");
    unsigned char* block = LuaDcTaggedBlock(L, index, LuaDcStructClass<T>());
    return block == nullptr ? nullptr : reinterpret_cast<T*>(block + kLuaDcStructHeader);
}

/// The record the value at `index` denotes (a struct box's copy where T takes struct boxes, a
/// pointer box's record), or null for anything else. Never raises.
template <class T> T* LuaToDcPointer(lua_State* L, int index) {
    if constexpr (LuaDcTraits<T>::kAcceptsStruct) {
        if (T* record = LuaTestDcStruct<T>(L, index)) return record;
    }
    return LuaTestDcPointer<T>(L, index);
}

/// Argument 1 of a method call.
template <class T> T* LuaSelfDcPointer(lua_State* L) {
    static_assert(LuaDcTraits<T>::kHasSelf, "this type has no self fetch");
    return LuaToDcPointer<T>(L, 1);
}

/// The pointer class of T.
template <class T> const LuaClassDesc* LuaDcPointerClass() {
    return g_LuaDcClasses[LuaDcTraits<T>::kIndex].pointer;
}

/// Pushes the (memoized) pointer box of a record, or nil for null.
template <class T> void LuaPushDcPointer(lua_State* L, const T* record) {
    BoxAndMemoizePointer(L, const_cast<T*>(record), LuaDcPointerClass<T>());
}

/// Pushes a new struct box of T with its class metatable and returns its record, which the
/// caller fills (nothing is initialised).
template <class T> T* LuaPushNewStruct(lua_State* L) {
    const LuaClassDesc* desc = LuaDcStructClass<T>();
    if (desc == nullptr) luaL_error(L, "data type not registered");
    auto* block = static_cast<unsigned char*>(lua_newuserdata(L, kLuaDcStructHeader + sizeof(T)));
    const uintptr_t tag = LuaBox_Tag(block, desc);
    std::memcpy(block, &tag, sizeof(tag));
    // The metatable is made once per state: after that one registry read and one type test.
    auto* record = reinterpret_cast<T*>(block + kLuaDcStructHeader);
    lua_rawgetp(L, LUA_REGISTRYINDEX, desc);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        LuaPushClassMetatable(L, desc);
        if (!lua_istable(L, -1)) { // a script replaced it in the registry
            lua_pop(L, 1);
            return record;
        }
    }
    lua_setmetatable(L, -2);
    return record;
}

/// The self of a method: LuaSelfDcPointer, or the unbox error for argument 1.
template <class T> T* LuaCheckDcSelf(lua_State* L) {
    T* record = LuaSelfDcPointer<T>(L);
    if (record == nullptr) {
        const LuaClassDesc* structure = LuaDcStructClass<T>();
        LuaRaiseUnboxError(L, 1, structure != nullptr ? structure : LuaDcPointerClass<T>());
    }
    return record;
}

/// LuaToDcPointer, or the unbox error naming T for anything else.
template <class T> T* LuaCheckDcPointer(lua_State* L, int index) {
    T* record = LuaToDcPointer<T>(L, index);
    if (record == nullptr) LuaRaiseUnboxError(L, index, LuaDcPointerClass<T>());
    return record;
}

/// The per-type operations under one name, for engine code that hands records to scripts.
template <class T> struct LuaStructBinding {
    static T* TestPointer(lua_State* L, int index) { return LuaTestDcPointer<T>(L, index); }
    static void PushPointer(lua_State* L, const T* record) { LuaPushDcPointer<T>(L, record); }
    static T* TestStruct(lua_State* L, int index) { return LuaTestDcStruct<T>(L, index); }
    static T* PushNewStruct(lua_State* L) { return LuaPushNewStruct<T>(L); }
    static T* ToSelf(lua_State* L) { return LuaSelfDcPointer<T>(L); }
};

#include "lua/binding/lua_dc_types.h"
