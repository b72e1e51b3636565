// The functions the data types' Lua tables are made of (New, Is<Field>, Get<List>Length,
// Get<List>Entry, Find<List>Entry), as templates over the type and the field's offset. The
// generated tables instantiate them; fields are read by offset with memcpy because a struct
// box keeps its copy only 8-aligned.
#pragma once

#include "core/text/string_hash.h"
#include "framework/schema/storage.h"
#include "lua/lua_attributes.h"
#include "lua/lua_dc_pointer.h"

#include <cstdint>
#include <cstring>

namespace luadc {

template <class F> F ReadField(const void* record, uint32_t offset) {
    F value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof(value));
    return value;
}

struct PushNumber {
    template <class E> static void Push(lua_State* L, E value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
};
struct PushText {
    static void Push(lua_State* L, const char* value) {
        if (value == nullptr)
            lua_pushnil(L);
        else
            lua_pushstring(L, value);
    }
};
template <class V> struct PushRecord {
    static void Push(lua_State* L, V* value) { LuaPushDcPointer<V>(L, value); }
};

// The 1-based index argument, or 0 when it lies outside [1, count].
inline uint32_t EntryIndex(lua_State* L, uint32_t count) {
    const lua_Integer index = luaL_checkinteger(L, 2);
    return index >= 1 && static_cast<uint64_t>(index) <= count ? static_cast<uint32_t>(index) : 0;
}

} // namespace luadc

/// New([table or asset name]): a struct box of T, zeroed, then filled from argument 1.
template <class T> int LuaDcNew(lua_State* L) {
    const LuaClassDesc* desc = g_LuaDcClasses[LuaDcTraits<T>::kIndex].structure;
    if (desc == nullptr) return luaL_error(L, "data type not registered");
    auto* block = static_cast<unsigned char*>(lua_newuserdata(L, kLuaDcStructHeader + sizeof(T)));
    std::memset(block, 0, kLuaDcStructHeader + sizeof(T));
    const uintptr_t tag = LuaBox_Tag(block, desc);
    std::memcpy(block, &tag, sizeof(tag));
    LuaPushClassMetatable(L, desc);
    lua_setmetatable(L, -2);
    const int kind = lua_type(L, 1);
    if (kind == LUA_TTABLE || kind == LUA_TSTRING || kind == LUA_TNUMBER)
        LuaReadStructArg(block + kLuaDcStructHeader, sizeof(T), desc->m_typeIndex, L);
    return 1;
}

/// Is<Field>(value): whether the enumeration field (F at kOffset) equals the number.
template <class T, uint32_t kOffset, class F> int LuaDcIs(lua_State* L) {
    const T* self = LuaCheckDcPointer<T>(L, 1);
    const lua_Number value = luaL_checknumber(L, 2);
    lua_pushboolean(L, static_cast<lua_Number>(luadc::ReadField<F>(self, kOffset)) == value);
    return 1;
}

/// Get<List>Length / Get<List>Entry(i) of a dynamic array of E at kOffset.
template <class T, uint32_t kOffset, class E> int LuaDcArrayLength(lua_State* L) {
    const T* self = LuaCheckDcPointer<T>(L, 1);
    lua_pushnumber(L, luadc::ReadField<dc::Array<E>>(self, kOffset).Count());
    return 1;
}
template <class T, uint32_t kOffset, class E, class Push> int LuaDcArrayEntry(lua_State* L) {
    const T* self = LuaCheckDcPointer<T>(L, 1);
    const auto array = luadc::ReadField<dc::Array<E>>(self, kOffset);
    const uint32_t index = luadc::EntryIndex(L, array.Count());
    if (index == 0 || array.Data() == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Push::Push(L, array.Data()[index - 1]);
    return 1;
}

/// The same for a fixed array of N elements E at kOffset.
template <class T, uint32_t kOffset, class E, uint32_t N> int LuaDcFixedLength(lua_State* L) {
    LuaCheckDcPointer<T>(L, 1);
    lua_pushnumber(L, N);
    return 1;
}
template <class T, uint32_t kOffset, class E, uint32_t N, class Push> int LuaDcFixedEntry(lua_State* L) {
    const T* self = LuaCheckDcPointer<T>(L, 1);
    const uint32_t index = luadc::EntryIndex(L, N);
    if (index == 0) {
        lua_pushnil(L);
        return 1;
    }
    Push::Push(L, luadc::ReadField<E>(self, kOffset + (index - 1) * sizeof(E)));
    return 1;
}

/// Find<List>Entry(name): the record a map of name hashes to V* at kOffset holds under the
/// upper-cased hash of the name, as a pointer box, or nil.
template <class T, uint32_t kOffset, class V> int LuaDcFind(lua_State* L) {
    const T* self = LuaCheckDcPointer<T>(L, 1);
    const uint64_t key = StringHash64NoCase(luaL_checkstring(L, 2));
    struct Slot {
        V* value;
        uint64_t key;
    };
    const auto map = luadc::ReadField<dc::Map<uint64_t, V*>>(self, kOffset);
    const auto* slots = static_cast<const Slot*>(map.Slots());
    for (uint32_t i = 0; slots != nullptr && i < map.SlotCount(); ++i) {
        if (slots[i].key == ~uint64_t{0} || slots[i].key != key) continue;
        LuaPushDcPointer<V>(L, slots[i].value);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}
