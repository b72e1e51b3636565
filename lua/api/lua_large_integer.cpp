/*
 * Boxes signed 64-bit values for Lua. Values come from parsing text, hashing it or reading a
 * package constant, and are pushed through LuaPushLargeInteger. Reads of a box go through
 * LargeIntegerValueAt, which gives a pointer into the userdata or null; its callers differ in what
 * null becomes: an error, zero, a fallback or false. LuaLargeIntegerClassInit ties the rows and
 * callbacks to the class descriptor.
 */
#include "lua/api/lua_large_integer.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/lua_level.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Checks type, class and size in that order before forming the pointer, since the value lies 8
// bytes in, behind the tag. The pointer refers to memory owned by Lua and holds only while the box
// stays reachable.
const int64_t* LargeIntegerValueAt(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.desc != &g_LuaClassLargeInteger || lua_rawlen(L, index) < 2 * sizeof(uint64_t)) return nullptr;
    return reinterpret_cast<const int64_t*>(static_cast<const unsigned char*>(box.body) + sizeof(uint64_t));
}

int LargeIntegerFromString(lua_State* L) {
    if (lua_isnoneornil(L, 1)) luaL_argerror(L, 1, "Need a string to hash.");
    const char* text = luaL_checkstring(L, 1);
    // "%zd" reads optional blanks, a sign and digits and ignores what follows; out of range
    // is no valid representation.
    errno = 0;
    // errno is cleared beforehand because strtoll sets it on overflow but never resets it. "
    // -42abc" gives -42, "abc" leaves end at text and fails, and 9223372036854775808 fails with
    // ERANGE.
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        luaL_error(L, "Argument '%s' is not a valid string representation of a LargeInteger", text);
    LuaPushLargeInteger(L, uint64_t(int64_t(value)));
    return 1;
}

int LargeIntegerHashString(lua_State* L) {
    const int type = lua_type(L, 1);
    // Numbers are accepted and hashed by their text; lua_tostring converts the argument in place
    // on the stack.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) luaL_argerror(L, 1, "Need a string to hash.");
    LuaPushLargeInteger(L, StringHash64NoCase(lua_tostring(L, 1)));
    return 1;
}

// The package a constant owner names: a creature's or object's pool package, or a Level's.
wadContext* LargeIntegerOwnerPackage(lua_State* L) {
    // An object whose package cannot be found yields null here and is not tried as a Level.
    if (goGameObject* object = LuaToGameObject(L, 1)) {
        wadServer* wads = wadServer_Get();
        return wads != nullptr ? wads->FindContextById(object->poolId, true) : nullptr;
    }
    return LuaToLevelContext(L, 1);
}

int LargeIntegerLookupConstant(lua_State* L) {
    wadContext* package = LargeIntegerOwnerPackage(L);
    if (package == nullptr)
        luaL_error(L, "Expected a GameObject or Level as argument #1, got a '%s' instead",
                   luaL_typename(L, 1));
    const int type = lua_type(L, 2);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        luaL_error(L, "Expected name of constant as argument #2, got a '%s' instead", luaL_typename(L, 2));
    const void* asset = Wad_FindAssetByName(lua_tostring(L, 2), package, -1);
    // An unknown name returns no value, whereas a bad owner or a bad name type raises an error.
    if (asset == nullptr) return 0;
    int32_t value = 0;
    // Reads the first four bytes of the asset as a signed number; memcpy avoids relying on the
    // pointer's type or alignment. The widening below keeps the sign, so a stored -1 stays -1 in
    // 64 bits.
    std::memcpy(&value, asset, sizeof value);
    LuaPushLargeInteger(L, uint64_t(int64_t(value)));
    return 1;
}

int LargeIntegerIsAnyFlagSet(lua_State* L) {
    const int64_t self = LuaCheckLargeInteger(L, 1);
    const int64_t other = LuaCheckLargeInteger(L, 2);
    // One shared bit is enough: 6 and 3 share bit 1 and give true, 4 and 3 give false, and a zero
    // mask gives false for any value.
    lua_pushboolean(L, (self & other) != 0);
    return 1;
}

int LargeIntegerEqual(lua_State* L) {
    // Compares the boxed values, so separate boxes of one number are equal; an argument that is
    // not such a box raises the unbox error.
    lua_pushboolean(L, LuaCheckLargeInteger(L, 1) == LuaCheckLargeInteger(L, 2));
    return 1;
}

bool LargeIntegerText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length,
                      const char* format) {
    const int64_t* value = LargeIntegerValueAt(L, index);
    if (value == nullptr) return false;
    // snprintf returns the full length even when it cuts the text, so the stored length is limited
    // below: 12345 in a buffer of 4 becomes "123" with length 3.
    const int n = std::snprintf(buffer, capacity, format, *value);
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

bool LargeIntegerPlainText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    return LargeIntegerText(L, index, buffer, capacity, length, "%" PRId64);
}

bool LargeIntegerDebuggerText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    return LargeIntegerText(L, index, buffer, capacity, length, "%" PRId64);
}

bool LargeIntegerTransfer(lua_State* source, int index, lua_State* target) {
    const int64_t* value = LargeIntegerValueAt(source, index);
    if (value == nullptr) return false;
    // Makes a fresh box in the target and leaves the source's box as it was.
    LuaPushLargeInteger(target, uint64_t(*value));
    return true;
}

constinit LuaClassFunctionEntry g_largeIntegerFunctions[] = {
    {StringHash64("FromString"), "FromString", &LargeIntegerFromString},
    {StringHash64("HashString"), "HashString", &LargeIntegerHashString},
    {StringHash64("LookupConstant"), "LookupConstant", &LargeIntegerLookupConstant},
    {0, nullptr, nullptr},
};
// These rows are called on a box, which arrives as argument 1; the functions above take their
// first argument from the script.
constinit LuaClassFunctionEntry g_largeIntegerMethods[] = {
    {StringHash64("IsAnyFlagSet"), "IsAnyFlagSet", &LargeIntegerIsAnyFlagSet},
    {0, nullptr, nullptr},
};
constexpr LuaClassMetamethodEntry kLargeIntegerMetamethods[] = {
    {"__eq", &LargeIntegerEqual},
    {nullptr, nullptr},
};

constinit bool g_largeIntegerReady = false;

} // namespace

void LuaLargeIntegerClassInit() {
    if (g_largeIntegerReady) return;
    g_largeIntegerReady = true;
    LuaClass_AttachRows(&g_LuaClassLargeInteger, kLuaRowsFunctions, g_largeIntegerFunctions);
    LuaClass_AttachRows(&g_LuaClassLargeInteger, kLuaRowsMethods, g_largeIntegerMethods);
    g_LuaClassLargeInteger.m_metamethods = kLargeIntegerMetamethods;
    g_LuaClassLargeInteger.m_toString = &LargeIntegerPlainText;
    g_LuaClassLargeInteger.m_toStringDebugger = &LargeIntegerDebuggerText;
    g_LuaClassLargeInteger.m_transfer = &LargeIntegerTransfer;
}

int64_t LuaCheckLargeInteger(lua_State* L, int index) {
    const int64_t* value = LargeIntegerValueAt(L, index);
    // The raise must not return, since value is dereferenced next.
    if (value == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassLargeInteger);
    return *value;
}

int64_t LuaToLargeIntegerOrZero(lua_State* L, int index) {
    const int64_t* value = LargeIntegerValueAt(L, index);
    // A box holding 0 and a value that is no box look alike here; LuaTryLargeInteger tells them
    // apart.
    return value != nullptr ? *value : 0;
}

bool LuaTryLargeInteger(lua_State* L, int index, int64_t fallback, int64_t* out) {
    const int64_t* value = LargeIntegerValueAt(L, index);
    *out = value != nullptr ? *value : fallback;
    return value != nullptr;
}

int64_t* LuaNewLargeInteger(lua_State* L) {
    LuaPushLargeInteger(L, 0);
    // The box just pushed is at the top. Keep it on the stack or otherwise reachable while the
    // slot is in use.
    return const_cast<int64_t*>(LargeIntegerValueAt(L, -1));
}

int64_t* LuaNewLargeIntegerZeroed(lua_State* L) {
    int64_t* slot = LuaNewLargeInteger(L);
    *slot = 0;
    return slot;
}
