// Shared by the pickle fuzz target and its seed writer: a frame stack for the calling thread
// and a class "PickleToken" whose values pickle as four bytes (so seeds hold userdata entries).
#pragma once

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace picklefuzz {

inline void EnsureFrameStack() {
    if (FrameStack_Current() != nullptr) return;
    static AllocScope scope;
    static FrameStackAllocator stack;
    static std::vector<uint8_t> block((2u << 20) + 16);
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

/// Registers the class once and gives the state its metatable and the global Token(n).
inline void OpenTokens(lua_State* L) {
    static bool registered = [] {
        LuaClass_Register(&TokenClass());
        TokenClass().m_pickle = [](lua_State* S, int index, void* buffer, uint32_t capacity, uint32_t* written) {
            if (capacity < 4) return false;
            std::memcpy(buffer, lua_touserdata(S, index), 4);
            *written = 4;
            return true;
        };
        TokenClass().m_unpickle = [](lua_State* S, const void* data, uint32_t length) {
            if (length != 4) return false;
            int32_t value;
            std::memcpy(&value, data, 4);
            PushToken(S, value);
            return true;
        };
        return true;
    }();
    (void)registered;
    luaL_newmetatable(L, "PickleToken");
    lua_pushlightuserdata(L, &TokenClass());
    lua_setfield(L, -2, "__codesideluaclass");
    lua_pop(L, 1);
    lua_pushcfunction(L, [](lua_State* S) {
        PushToken(S, static_cast<int32_t>(luaL_checkinteger(S, 1)));
        return 1;
    });
    lua_setglobal(L, "Token");
}

} // namespace picklefuzz
