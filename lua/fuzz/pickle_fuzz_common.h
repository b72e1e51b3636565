// Shared by the pickle fuzz target and its seed writer: the tests' class "PickleToken", so seeds
// hold userdata entries.
#pragma once

#include "lua/tests/pickle_token.h"

namespace picklefuzz {

using pickletoken::EnsureFrameStack;

/// Registers the class once and gives the state its metatable and the global Token(n).
inline void OpenTokens(lua_State* L) {
    pickletoken::RegisterTokenClass();
    pickletoken::NewClassMetatable(L, &pickletoken::TokenClass());
    lua_pop(L, 1);
    pickletoken::SetTokenGlobal(L);
}

} // namespace picklefuzz
