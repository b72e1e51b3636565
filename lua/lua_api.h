// The Lua 5.2 C API as the engine links it: Debian's C++ build, whose errors unwind as C++
// exceptions, so destructors between a raised error and the lua_pcall that catches it run.
// Binding code never catches (...) around Lua calls: that would swallow a Lua error.
#pragma once

#include <lua.hpp>

/// LuaSocket's core module (Debian's static library); registered only in package.preload.
extern "C" int luaopen_socket_core(lua_State* L);
