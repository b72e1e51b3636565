// Pieces of the pickle tests: a class "PickleToken" whose boxes hold a number (pickled as four
// bytes; -1 refuses to be written, g_tokenRefuseRead refuses to be read), a class that is never
// pickled, and the blob a pickle table on top of the stack makes.
#pragma once

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "lua/lua_pickle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pickletest {

inline int g_tokenRefuseRead = -1;
/// Rebuilds tokens instead of PushToken when set (the level tests' memoized object boxes).
inline void (*g_tokenUnpickleHook)(lua_State* L, int value) = nullptr;

/// A frame stack of 2 MiB for the calling thread when it has none (the writer's and reader's
/// working tables and zlib's state live there).
inline void EnsureFrameStack() {
    if (FrameStack_Current() != nullptr) return;
    static thread_local AllocScope scope;
    static thread_local FrameStackAllocator stack;
    static thread_local std::vector<uint8_t> block((2u << 20) + 16);
    const uintptr_t base = (reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t(15);
    FrameStack_Init(&stack, reinterpret_cast<void*>(base), 2u << 20);
    AllocScope_Push(&scope, AllocScope_Current(), 0);
    scope.frameStack = &stack;
}

inline LuaClassDesc& TokenClass() {
    static LuaClassDesc desc("PickleToken", LuaClassDescUnregistered{});
    return desc;
}
inline LuaClassDesc& SecretClass() {
    static LuaClassDesc desc("PickleSecret", LuaClassDescUnregistered{});
    return desc;
}

inline void PushToken(lua_State* L, int32_t value) {
    *static_cast<int32_t*>(lua_newuserdata(L, sizeof(int32_t))) = value;
    luaL_getmetatable(L, "PickleToken");
    lua_setmetatable(L, -2);
}

inline void RegisterTokenClass() {
    static bool done = [] {
        LuaClass_Register(&TokenClass());
        LuaClass_Register(&SecretClass());
        SecretClass().m_notPicklable = 1;
        TokenClass().m_pickle = [](lua_State* L, int index, void* buffer, uint32_t capacity, uint32_t* written) {
            const int32_t value = *static_cast<const int32_t*>(lua_touserdata(L, index));
            if (value < 0 || capacity < 4) return false;
            std::memcpy(buffer, &value, 4);
            *written = 4;
            return true;
        };
        TokenClass().m_unpickle = [](lua_State* L, const void* data, uint32_t length) {
            int32_t value;
            if (length != 4) return false;
            std::memcpy(&value, data, 4);
            if (value == g_tokenRefuseRead) return false;
            if (g_tokenUnpickleHook != nullptr) g_tokenUnpickleHook(L, value);
            else PushToken(L, value);
            return true;
        };
        return true;
    }();
    (void)done;
}

/// Globals Token(n) and Secret() and their metatables.
inline void OpenTokens(lua_State* L) {
    for (LuaClassDesc* desc : {&TokenClass(), &SecretClass()}) {
        luaL_newmetatable(L, desc->m_name);
        lua_pushlightuserdata(L, desc);
        lua_setfield(L, -2, "__codesideluaclass");
        lua_newtable(L);
        lua_pushcfunction(L, [](lua_State* S) {
            lua_pushinteger(S, *static_cast<int32_t*>(lua_touserdata(S, 1)));
            return 1;
        });
        lua_setfield(L, -2, "Value");
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
    }
    lua_pushcfunction(L, [](lua_State* S) {
        PushToken(S, static_cast<int32_t>(luaL_checkinteger(S, 1)));
        return 1;
    });
    lua_setglobal(L, "Token");
    lua_pushcfunction(L, [](lua_State* S) {
        *static_cast<int32_t*>(lua_newuserdata(S, sizeof(int32_t))) = 0;
        luaL_getmetatable(S, "PickleSecret");
        lua_setmetatable(S, -2);
        return 1;
    });
    lua_setglobal(L, "Secret");
}

/// The blob of the pickle table on top (left there); empty when the writer refuses.
inline std::vector<uint8_t> BlobOf(lua_State* L, uint32_t capacity) {
    std::vector<uint8_t> buffer(capacity);
    LuaPickleWriter out;
    LuaPickleWriter_Init(&out, buffer.data(), capacity);
    if (!LuaPickleTables(L, &out)) return {};
    buffer.resize(LuaPickleWriter_Written(&out));
    return buffer;
}

} // namespace pickletest
