// The functions the data types' Lua tables are made of (New, Is<Field>, Get<List>Length,
// Get<List>Entry, Find<List>Entry), as templates over the type and the field's offset. The
// generated tables instantiate them; fields are read by offset with memcpy because a struct
// box keeps its copy only 8-aligned.
#pragma once

#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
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

template <class F> void Put(unsigned char* record, uint32_t offset, F value) {
    std::memcpy(record + offset, &value, sizeof(value));
}

// A list's element count is stored signed; package data with a negative one has no elements.
inline uint32_t StoredCount(uint32_t word) {
    return static_cast<int32_t>(word) < 0 ? 0 : word;
}

// Argument 2 of Is<Field>: an integer, a number truncated toward zero or a numeric string.
inline lua_Integer IntegerArg(lua_State* L) {
    const lua_Number number = luaL_checknumber(L, 2);
    if (!(number > -9.2e18 && number < 9.2e18)) return 0; // NaN and beyond 64 bits name no constant
    return static_cast<lua_Integer>(static_cast<int64_t>(number));
}

struct PushNumber {
    template <class E> static void Push(lua_State* L, E value) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
    }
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
inline uint32_t EntryIndex(lua_Integer index, uint32_t count) {
    count = StoredCount(count);
    return index >= 1 && static_cast<uint64_t>(index) <= count ? static_cast<uint32_t>(index) : 0;
}

} // namespace luadc

/// New([table or asset name]): a struct box of T with its defaults, then filled from argument 1.
template <class T> int LuaDcNew(lua_State* L) {
    T* record = LuaPushNewStruct<T>(L);
    LuaDcDefault(record);
    const int kind = lua_type(L, 1);
    if (kind == LUA_TTABLE || kind == LUA_TSTRING || kind == LUA_TNUMBER)
        LuaReadStructArg(record, sizeof(T), LuaDcStructClass<T>()->m_typeIndex, L);
    return 1;
}

/// Is<Field>(value): whether the enumeration field (F at kOffset) equals the value's low bits
/// of the field's width.
template <class T, uint32_t kOffset, class F> int LuaDcIs(lua_State* L) {
    const lua_Integer value = luadc::IntegerArg(L);
    const T* self = LuaCheckDcSelf<T>(L);
    lua_pushboolean(L, luadc::ReadField<F>(self, kOffset) == static_cast<F>(value));
    return 1;
}

/// Get<List>Length / Get<List>Entry(i) of a dynamic array of E at kOffset.
template <class T, uint32_t kOffset, class E> int LuaDcArrayLength(lua_State* L) {
    const T* self = LuaCheckDcSelf<T>(L);
    lua_pushnumber(L, luadc::StoredCount(luadc::ReadField<dc::Array<E>>(self, kOffset).Count()));
    return 1;
}
template <class T, uint32_t kOffset, class E, class Push> int LuaDcArrayEntry(lua_State* L) {
    const lua_Integer arg = luaL_checkinteger(L, 2);
    const T* self = LuaCheckDcSelf<T>(L);
    const auto array = luadc::ReadField<dc::Array<E>>(self, kOffset);
    const uint32_t index = luadc::EntryIndex(arg, array.Count());
    if (index == 0 || array.Data() == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Push::Push(L, array.Data()[index - 1]);
    return 1;
}

/// The same for a fixed array of N elements E at kOffset.
template <class T, uint32_t kOffset, class E, uint32_t N> int LuaDcFixedLength(lua_State* L) {
    lua_pushnumber(L, N);
    return 1;
}
template <class T, uint32_t kOffset, class E, uint32_t N, class Push> int LuaDcFixedEntry(lua_State* L) {
    const lua_Integer arg = luaL_checkinteger(L, 2);
    const T* self = LuaCheckDcSelf<T>(L);
    const uint32_t index = luadc::EntryIndex(arg, N);
    if (index == 0) {
        lua_pushnil(L);
        return 1;
    }
    Push::Push(L, luadc::ReadField<E>(self, kOffset + (index - 1) * sizeof(E)));
    return 1;
}

/// The member form of Find<List>Entry: the element record under a name hash, or null.
template <class V> V* LuaDcFindEntry(const dc::Map<uint64_t, V*>& list, uint64_t key) {
    const int32_t at = EytzingerFindKey(list.Slots(), key, static_cast<int32_t>(list.SlotCount()));
    if (at < 0) return nullptr;
    V* value;
    std::memcpy(&value, static_cast<const unsigned char*>(list.Slots()) + size_t(at) * 16, sizeof(value));
    return value;
}

/// Find<List>Entry(name): the record a keyed list of V* at kOffset holds under the upper-cased
/// hash of the name, as a pointer box, or nil.
template <class T, uint32_t kOffset, class V> int LuaDcFind(lua_State* L) {
    const uint64_t key = StringHash64NoCase(luaL_checkstring(L, 2));
    const T* self = LuaCheckDcSelf<T>(L);
    LuaPushDcPointer<V>(L, LuaDcFindEntry(luadc::ReadField<dc::Map<uint64_t, V*>>(self, kOffset), key));
    return 1;
}
