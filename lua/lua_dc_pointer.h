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

/// The record the value at `index` denotes (a struct box's copy where T takes struct boxes, a
/// pointer box's record), or null for anything else. Never raises.
template <class T> T* LuaToDcPointer(lua_State* L, int index) {
    unsigned char* block = luadc::Block(L, index);
    if (block == nullptr) return nullptr;
    const LuaDcClasses& classes = g_LuaDcClasses[LuaDcTraits<T>::kIndex];
    if constexpr (LuaDcTraits<T>::kAcceptsStruct) {
        if (luadc::Tagged(block, classes.structure)) return reinterpret_cast<T*>(block + kLuaDcStructHeader);
    }
    if (!luadc::Tagged(block, classes.pointer)) return nullptr;
    T* record;
    std::memcpy(&record, block + kLuaDcStructHeader, sizeof(record));
    return record;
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

/// LuaToDcPointer, or the unbox error naming T for anything else.
template <class T> T* LuaCheckDcPointer(lua_State* L, int index) {
    T* record = LuaToDcPointer<T>(L, index);
    if (record == nullptr) LuaRaiseUnboxError(L, index, LuaDcPointerClass<T>());
    return record;
}

#include "lua/binding/lua_dc_types.h"
