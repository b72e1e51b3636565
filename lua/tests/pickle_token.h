// A class "PickleToken" whose boxes hold a number, pickled as four bytes (negative numbers refuse
// to be written, g_tokenRefuseRead refuses to be read), and a frame stack for the calling thread:
// what the pickle tests, the pickle fuzz target and its seed writer share.
#pragma once

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace pickletoken {

inline std::optional<int32_t> g_tokenRefuseRead;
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

inline void PushToken(lua_State* L, int32_t value) {
    *static_cast<int32_t*>(lua_newuserdata(L, sizeof(int32_t))) = value;
    luaL_getmetatable(L, "PickleToken");
    lua_setmetatable(L, -2);
}

/// Registers the class and its pickle functions, once per process.
inline void RegisterTokenClass() {
    static bool done = [] {
        LuaClass_Register(&TokenClass());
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
            if (g_tokenRefuseRead == value) return false;
            if (g_tokenUnpickleHook != nullptr) g_tokenUnpickleHook(L, value);
            else PushToken(L, value);
            return true;
        };
        return true;
    }();
    (void)done;
}

/// A new metatable of the class, left on top of the stack.
inline void NewClassMetatable(lua_State* L, LuaClassDesc* desc) {
    luaL_newmetatable(L, desc->m_name);
    lua_pushlightuserdata(L, desc);
    lua_setfield(L, -2, "__codesideluaclass");
}

/// The global Token(n).
inline void SetTokenGlobal(lua_State* L) {
    lua_pushcfunction(L, [](lua_State* S) {
        PushToken(S, static_cast<int32_t>(luaL_checkinteger(S, 1)));
        return 1;
    });
    lua_setglobal(L, "Token");
}

} // namespace pickletoken
