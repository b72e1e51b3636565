// Pieces of the pickle tests: the class "PickleToken" with a method Value, a class that is never
// pickled, and the blob a pickle table on top of the stack makes.
#pragma once

#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "lua/pickle/lua_pickle.h"
#include "lua/tests/lua_test_support.h"
#include "lua/tests/pickle_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pickletest {

using pickletoken::EnsureFrameStack;
using pickletoken::g_tokenRefuseRead;
using pickletoken::g_tokenUnpickleHook;
using pickletoken::PushToken;
using pickletoken::TokenClass;

inline LuaClassDesc& SecretClass() {
    static LuaClassDesc desc("PickleSecret", LuaClassDescUnregistered{});
    return desc;
}

inline void RegisterTokenClass() {
    static bool done = [] {
        pickletoken::RegisterTokenClass();
        LuaClass_Register(&SecretClass());
        SecretClass().m_notPicklable = 1;
        return true;
    }();
    (void)done;
}

/// Globals Token(n) and Secret() and their metatables.
inline void OpenTokens(lua_State* L) {
    for (LuaClassDesc* desc : {&TokenClass(), &SecretClass()}) {
        pickletoken::NewClassMetatable(L, desc);
        lua_newtable(L);
        lua_pushcfunction(L, [](lua_State* S) {
            lua_pushinteger(S, *static_cast<int32_t*>(lua_touserdata(S, 1)));
            return 1;
        });
        lua_setfield(L, -2, "Value");
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
    }
    pickletoken::SetTokenGlobal(L);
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

/// A bare Lua state with the standard libraries and the token classes, for the pickle tests.
class TokenStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        RegisterTokenClass();
        EnsureFrameStack();
        L = luaL_newstate();
        luaL_openlibs(L);
        OpenTokens(L);
    }
    void TearDown() override { lua_close(L); }

    lua_State* L = nullptr;
};

} // namespace pickletest
